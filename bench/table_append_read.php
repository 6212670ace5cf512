<?php
// 100,000 rows of 10 fields: tolvex_table_append + tolvex_table_read against
// PHP building and reading the same rows as plain arrays. Prints one line of
// key=value figures.
$rows = (int) ($argv[1] ?? 100000);
$def = [];
for ($i = 0; $i < 10; $i++) {
    $def[] = ['name' => "F$i", 'abap' => $i % 2 ? 'I' : 'C', 'len' => 10];
}
$f = tolvex_function_define(0, 'Z_BENCH', [['name' => 'T', 'type' => 'TABLE', 'def' => $def]]);

$row = [];
for ($i = 0; $i < 10; $i++) {
    $row["F$i"] = $i % 2 ? $i * 1000 : "value$i";
}

// Baseline: the same rows as arrays, built and read back field by field.
$t = hrtime(true);
$plain = [];
for ($r = 0; $r < $rows; $r++) {
    $copy = $row;
    $copy['F1'] = $r;
    $plain[] = $copy;
}
$sum = 0;
for ($r = 0; $r < $rows; $r++) {
    foreach ($plain[$r] as $k => $v) {
        $sum += strlen((string) $v);
    }
}
$baseline = (hrtime(true) - $t) / 1e9;
unset($plain);

$t = hrtime(true);
for ($r = 0; $r < $rows; $r++) {
    $row['F1'] = $r;
    tolvex_table_append($f, 'T', $row);
}
$sum2 = 0;
for ($r = 1; $r <= $rows; $r++) {
    foreach (tolvex_table_read($f, 'T', $r) as $k => $v) {
        $sum2 += strlen($v);
    }
}
$tolvex = (hrtime(true) - $t) / 1e9;
if (tolvex_table_rows($f, 'T') !== $rows) {
    fwrite(STDERR, "row count wrong\n");
    exit(1);
}
printf("rows=%d baseline_s=%.3f tolvex_s=%.3f ratio=%.2f\n", $rows, $baseline, $tolvex, $tolvex / $baseline);
