--TEST--
rfc-partner's files and flags as a team meets them: includes by bare name, includes that leave the directory, typos, bad flags
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/partner.inc'; tolvex_own_partner_skip(); ?>
--FILE--
<?php
require __DIR__ . '/partner.inc';
tolvex_test_partner_work();
$dir = sys_get_temp_dir() . '/tolvex-files-' . getmypid();
@mkdir("$dir/team/modules", 0700, true);
file_put_contents("$dir/outside.json", '{"structures": []}');
file_put_contents("$dir/team/modules/booking.json", json_encode(['functions' => [
    ['name' => 'Z_TEAM_BOOK', 'parameters' => [['name' => 'E_ID', 'class' => 'E', 'type' => 'C', 'length' => 8]],
     'answers' => [['exports' => ['E_ID' => 'B-1'], 'delay_ms' => 10]]]]]));

// Runs the partner in the team's directory, as a user does, with stdin's text.
function partner(array $args, string $stdin = ''): void {
    global $dir;
    $proc = proc_open(array_merge([getenv('PARTNER_BIN')], $args), [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']],
                      $pipes, "$dir/team");
    fwrite($pipes[0], $stdin);
    fclose($pipes[0]);
    $out = stream_get_contents($pipes[1]) . stream_get_contents($pipes[2]);
    echo 'exit ', proc_close($proc), ': ', str_replace($dir, 'TMP', $out);
}
$team = fn(array $doc) => file_put_contents("$dir/team/team.json", json_encode($doc, JSON_UNESCAPED_SLASHES));

echo "-- an include by bare name, from the file's own directory\n";
$team(['include' => ['modules/booking.json']]);
partner(['--check', 'team.json']);
echo "-- includes that lead outside\n";
$team(['include' => ['../outside.json']]);
partner(['--check', 'team.json']);
symlink("$dir/outside.json", "$dir/team/modules/link.json");
$team(['include' => ['modules/link.json']]);
partner(['--check', 'team.json']);
echo "-- typos\n";
$team(['function' => []]);
partner(['--check', 'team.json']);
$team(['functions' => [['name' => 'Z_T', 'parameters' => [['name' => 'I', 'class' => 'I', 'type' => 'C', 'length' => 1, 'optinal' => true]]]]]);
partner(['--check', 'team.json']);
echo "-- flags\n";
partner(['--users', 'users.json', '--sysnr', '123']);
partner(['--users', 'users.json', '--sysid', 'TOOLONG']);
partner(['--users', 'users.json', '--latency-ms', '700000']);
partner(['--hash-password', '--cost', 'min'], "\n");

@unlink("$dir/team/modules/link.json");
array_map('unlink', array_merge(glob("$dir/team/modules/*"), glob("$dir/team/*.json"), glob("$dir/*.json")));
rmdir("$dir/team/modules");
rmdir("$dir/team");
rmdir($dir);
?>
--EXPECT--
-- an include by bare name, from the file's own directory
exit 0: team.json: ok, repository file, 1 module (1 with answers, 0 served by a program, 0 described only), 0 structures
-- includes that lead outside
exit 1: rfc-partner: repository file team.json includes ../outside.json (TMP/outside.json), which is outside TMP/team: includes stay inside the directory of the repository file given to the partner
exit 1: rfc-partner: repository file team.json includes modules/link.json (TMP/outside.json), which is outside TMP/team: includes stay inside the directory of the repository file given to the partner
-- typos
exit 1: rfc-partner: repository file team.json: the repository: unknown key "function" (known: structures, functions, include)
exit 1: rfc-partner: repository file team.json: function Z_T parameter I: unknown key "optinal" (known: name, class, type, length, decimals, structure, optional, default, text)
-- flags
exit 2: --sysnr must be two digits, 00 to 99, not 123
exit 2: --sysid must be three upper-case letters or digits, a letter first, not TOOLONG
exit 2: --latency-ms must be 0 to 600000 milliseconds, not 700000
exit 2: rfc-partner: --hash-password read an empty password on stdin; give one of at least one character
