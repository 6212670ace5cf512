<?php
// Checks a container build file's syntax: every instruction is one the
// format knows, the first is FROM (ARG may precede it), the JSON forms parse
// as lists of strings, COPY --from names an earlier stage, and EXPOSE gives
// ports. Prints what is wrong and exits 1; silent and 0 when it is good.
// usage: php check-containerfile.php FILE

$file = $argv[1] ?? '';
$text = @file_get_contents($file);
if ($text === false) {
    fwrite(STDERR, "cannot read $file\n");
    exit(1);
}
const INSTRUCTIONS = ['FROM', 'RUN', 'CMD', 'LABEL', 'EXPOSE', 'ENV', 'ADD', 'COPY', 'ENTRYPOINT', 'VOLUME',
                      'USER', 'WORKDIR', 'ARG', 'ONBUILD', 'STOPSIGNAL', 'HEALTHCHECK', 'SHELL'];
const JSON_FORMS = ['CMD', 'ENTRYPOINT', 'RUN', 'SHELL', 'VOLUME', 'COPY', 'ADD'];

// Logical lines: a backslash at the end joins the next; comments and blank
// lines inside a continuation are skipped, as the format does.
$logical = [];
$current = null;
$start = 0;
foreach (explode("\n", $text) as $i => $line) {
    $trimmed = trim($line);
    if ($current === null && ($trimmed === '' || $trimmed[0] === '#')) continue;
    if ($current !== null && $trimmed !== '' && $trimmed[0] === '#') continue;
    if ($current === null) $start = $i + 1;
    $continues = substr(rtrim($line), -1) === '\\';
    $part = $continues ? substr(rtrim($line), 0, -1) : $line;
    $current = $current === null ? $part : $current . ' ' . trim($part);
    if (!$continues) {
        $logical[] = [$start, $current];
        $current = null;
    }
}
if ($current !== null) $logical[] = [$start, $current . ' <continued past the end>'];

$errors = [];
$stages = [];
$seen_from = false;
foreach ($logical as [$line, $instruction]) {
    if (!preg_match('/^\s*([A-Za-z]+)(?:\s+(.*))?$/s', $instruction, $m)) {
        $errors[] = "line $line: not an instruction: $instruction";
        continue;
    }
    $name = strtoupper($m[1]);
    $args = trim($m[2] ?? '');
    if (!in_array($name, INSTRUCTIONS, true)) {
        $errors[] = "line $line: unknown instruction $m[1]";
        continue;
    }
    if ($args === '') $errors[] = "line $line: $name needs arguments";
    if (!$seen_from && $name !== 'FROM' && $name !== 'ARG') $errors[] = "line $line: $name before the first FROM";
    if (str_contains($args, '<continued past the end>')) $errors[] = "line $line: the last line ends in a backslash";
    if ($name === 'FROM') {
        $seen_from = true;
        if (!preg_match('/^(--platform=\S+\s+)?\S+(\s+AS\s+([A-Za-z0-9_.-]+))?$/i', $args, $f)) {
            $errors[] = "line $line: FROM takes an image and an optional AS name";
        } elseif (isset($f[3])) {
            $stages[] = strtolower($f[3]);
        }
    }
    if (in_array($name, JSON_FORMS, true) && $args !== '' && $args[0] === '[') {
        $list = json_decode($args, true);
        if (!is_array($list) || !array_is_list($list) || count(array_filter($list, 'is_string')) !== count($list)) {
            $errors[] = "line $line: $name's JSON form is not a list of strings";
        }
    }
    if (($name === 'COPY' || $name === 'ADD') && preg_match('/--from=(\S+)/', $args, $c)
        && !preg_match('/^\d+$/', $c[1]) && !in_array(strtolower($c[1]), $stages, true) && !str_contains($c[1], '/')) {
        $errors[] = "line $line: COPY --from=$c[1] names no earlier stage";
    }
    if ($name === 'EXPOSE' && !preg_match('/^(\d+(\/(tcp|udp))?\s*)+$/', $args)) {
        $errors[] = "line $line: EXPOSE takes ports";
    }
}
if (!$seen_from) $errors[] = 'no FROM';
foreach ($errors as $e) fwrite(STDERR, "$file: $e\n");
exit($errors ? 1 : 0);
