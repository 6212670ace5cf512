<?php
// ROWS rows of 10 fields: tolvex_table_append + tolvex_table_read against
// PHP building and reading the same rows as plain arrays, REPEAT times each,
// one after the other. Prints one line of key=value figures; the ratio is the
// median of the runs' ratios.
$rows = (int) ($argv[1] ?? 100000);
$repeat = (int) ($argv[2] ?? 3);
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
function plain(array $row, int $rows): float {
    $t = hrtime(true);
    $plain = [];
    for ($r = 0; $r < $rows; $r++) {
        $row['F1'] = $r;
        $plain[] = $row;
    }
    $sum = 0;
    for ($r = 0; $r < $rows; $r++) {
        foreach ($plain[$r] as $k => $v) {
            $sum += strlen((string) $v);
        }
    }
    return (hrtime(true) - $t) / 1e9;
}

function with_table($f, array $row, int $rows): float {
    tolvex_table_init($f, 'T');
    $t = hrtime(true);
    for ($r = 0; $r < $rows; $r++) {
        $row['F1'] = $r;
        tolvex_table_append($f, 'T', $row);
    }
    $sum = 0;
    for ($r = 1; $r <= $rows; $r++) {
        foreach (tolvex_table_read($f, 'T', $r) as $k => $v) {
            $sum += strlen($v);
        }
    }
    $s = (hrtime(true) - $t) / 1e9;
    if (tolvex_table_rows($f, 'T') !== $rows || tolvex_table_read($f, 'T', $rows)['F1'] !== (string) ($rows - 1)) {
        fwrite(STDERR, "table content wrong\n");
        exit(1);
    }
    return $s;
}

plain($row, $rows / 10);  // warm up both
with_table($f, $row, $rows / 10);
$ratios = [];
$base = $mine = [];
for ($i = 0; $i < $repeat; $i++) {
    $base[] = $b = plain($row, $rows);
    $mine[] = $m = with_table($f, $row, $rows);
    $ratios[] = $m / $b;
}
sort($ratios);
printf("rows=%d baseline_s=%s tolvex_s=%s ratio=%.2f\n", $rows, implode(',', array_map(fn($x) => sprintf('%.3f', $x), $base)),
       implode(',', array_map(fn($x) => sprintf('%.3f', $x), $mine)), $ratios[intdiv(count($ratios), 2)]);
