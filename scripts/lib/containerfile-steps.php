<?php
// Reads a container build file into the steps that scripts/check-container.sh
// runs in a chroot where no container tool can: one line per instruction,
// "INSTRUCTION<TAB>STAGE<TAB>ARGUMENTS". FROM names the stage (its AS name,
// or its number); COPY gives "FROM SOURCE TARGET" with "-" for the build
// context; ENTRYPOINT and CMD give their words, which may hold no blank. Any
// instruction these steps cannot stand in for fails the read.
// usage: php containerfile-steps.php FILE

$text = @file_get_contents($argv[1] ?? '');
if ($text === false) {
    fwrite(STDERR, "cannot read {$argv[1]}\n");
    exit(1);
}
// Logical lines, as the format joins them: a backslash at the end continues;
// comments and blank lines inside a continuation are skipped.
$logical = [];
$current = null;
foreach (explode("\n", $text) as $line) {
    $trimmed = trim($line);
    if ($trimmed === '' || $trimmed[0] === '#') continue;
    $continues = substr(rtrim($line), -1) === '\\';
    $part = trim($continues ? substr(rtrim($line), 0, -1) : $line);
    $current = $current === null ? $part : "$current $part";
    if (!$continues) {
        $logical[] = $current;
        $current = null;
    }
}
$stage = -1;
foreach ($logical as $line) {
    [$what, $args] = preg_split('/\s+/', $line, 2) + [1 => ''];
    $what = strtoupper($what);
    $words = fn() => is_array($list = json_decode($args, true)) ? $list : preg_split('/\s+/', $args);
    switch ($what) {
        case 'FROM':
            $stage++;
            $name = preg_match('/\sAS\s+(\S+)$/i', $args, $m) ? strtolower($m[1]) : (string) $stage;
            echo "FROM\t$name\t\n";
            break;
        case 'RUN':
        case 'WORKDIR':
        case 'USER':
            echo "$what\t$stage\t$args\n";
            break;
        case 'COPY':
            $from = preg_match('/--from=(\S+)/', $args, $m) ? strtolower($m[1]) : '-';
            $paths = array_values(array_filter(preg_split('/\s+/', $args), fn($w) => !str_starts_with($w, '--')));
            if (count($paths) !== 2) {
                fwrite(STDERR, "COPY takes one source and a target here: $args\n");
                exit(1);
            }
            echo "COPY\t$stage\t$from $paths[0] $paths[1]\n";
            break;
        case 'ENTRYPOINT':
        case 'CMD':
            $list = $words();
            foreach ($list as $w) {
                if (!is_string($w) || preg_match('/\s/', $w)) {
                    fwrite(STDERR, "$what: a word with a blank cannot be passed on: $args\n");
                    exit(1);
                }
            }
            echo "$what\t$stage\t", implode(' ', $list), "\n";
            break;
        case 'VOLUME':
        case 'EXPOSE':
        case 'STOPSIGNAL':
        case 'LABEL':
            break;  // nothing for a chroot to do
        default:
            fwrite(STDERR, "no chroot step stands in for $what\n");
            exit(1);
    }
}
