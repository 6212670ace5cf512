--TEST--
rfc-partner --check on good and bad repository and users files; a bad file stops the start-up
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/partner.inc'; tolvex_own_partner_skip(); ?>
--FILE--
<?php
require __DIR__ . '/partner.inc';
$dir = sys_get_temp_dir() . '/tolvex-check-' . getmypid();
@mkdir($dir);
$bad_value = "$dir/bad_value.json";
// Includes stay beside the file given: the team's structures are copied there.
copy(__DIR__ . '/team_structures.json', "$dir/team_structures.json");
file_put_contents($bad_value, json_encode(['include' => ['team_structures.json'], 'functions' => [
    ['name' => 'Z_TEAM_SHORT', 'parameters' => [['name' => 'E_CODE', 'class' => 'E', 'type' => 'C', 'length' => 2]],
     'answers' => [['exports' => ['E_CODE' => 'ABC']]]]]]));
file_put_contents("$dir/builtin.json", '{"functions": [{"name": "Z_RAISE", "answers": []}]}');
file_put_contents("$dir/broken.json", '{"functions": [');
file_put_contents("$dir/clear_users.json", '{"users": [{"user": "DEV", "client": "001", "password_hash": "secret"}]}');
$users = tolvex_test_partner_work() . '/users.json';

function check(array $files) {
    [$rc, $out, $err] = tolvex_run_partner(array_merge(['--check'], $files));
    echo "exit $rc\n", str_replace([__DIR__, sys_get_temp_dir() . '/tolvex-check-' . getmypid(), getenv('PARTNER_WORK')],
                                   ['TESTS', 'TMP', 'WORK'], $out . $err);
}
echo "-- good\n";
check([__DIR__ . '/team.json', $users]);
echo "-- bad\n";
check([$bad_value, "$dir/builtin.json", "$dir/broken.json", "$dir/clear_users.json", "$dir/missing.json", $users]);

echo "-- start-up with a bad repository\n";
[$rc, $out, $err] = tolvex_run_partner(['--users', $users, '--port', '0', '--repository', $bad_value]);
echo "exit $rc\n", str_replace(sys_get_temp_dir() . '/tolvex-check-' . getmypid(), 'TMP', $err);
array_map('unlink', glob("$dir/*"));
rmdir($dir);
?>
--EXPECTF--
-- good
exit 0
TESTS/team.json: ok, repository file, 3 modules (2 with answers, 0 served by a program, 1 described only), 1 structure
WORK/users.json: ok, users file, 2 users
-- bad
exit 1
WORK/users.json: ok, users file, 2 users
rfc-partner: repository file TMP/bad_value.json: function Z_TEAM_SHORT: answer 1 exports E_CODE: "ABC" is longer than the 2 characters of the field
rfc-partner: repository file TMP/builtin.json: function Z_RAISE is a module built into the partner; choose another name
rfc-partner: repository file TMP/broken.json: not JSON: syntax error at line 1, column 16
rfc-partner: users file TMP/clear_users.json: entry 1 (user DEV): "password_hash" is malformed (make one with rfc-partner --hash-password)
rfc-partner: cannot read TMP/missing.json: No such file or directory
-- start-up with a bad repository
exit 1
rfc-partner: repository file TMP/bad_value.json: function Z_TEAM_SHORT: answer 1 exports E_CODE: "ABC" is longer than the 2 characters of the field
