<?php
// Writes the signature part of docs/reference.md from tolvex.stub.php: for every
// function, class and method its signature, arguments, result, warnings and
// example, taken from the stub's declarations and docblocks. The part stands in
// regions of the reference, one per group:
//
//   <!-- generated:GROUP -->  ...  <!-- end generated -->
//
// A function or method goes to the region of its @group tag; a class without
// one goes to "classes", its methods with it. Everything between the markers is
// replaced; the rest of the file is written by hand.
//
// usage: php scripts/gen-reference.php [--check] [--stub FILE] [--doc FILE]
//   --check  writes nothing; exits 1 when the reference is not what the stub
//            gives (or a group has no region), 0 when it is.
//   --stub, --doc  other files than tolvex.stub.php and docs/reference.md.

declare(strict_types=1);

require '/usr/share/php/PhpParser/autoload.php';

use PhpParser\Node;
use PhpParser\Node\Stmt;
use PhpParser\ParserFactory;
use PhpParser\PrettyPrinter\Standard;

$root = dirname(__DIR__);
// The module's stub (functions, constants) and the object API's (classes).
$stubFiles = ["$root/tolvex.stub.php", "$root/objects/objects.stub.php"];
$docFile = "$root/docs/reference.md";
$check = false;
for ($i = 1; $i < $argc; $i++) {
    match ($argv[$i]) {
        '--check' => $check = true,
        '--stub' => $stubFiles = [$argv[++$i] ?? ''],
        '--doc' => $docFile = $argv[++$i] ?? '',
        default => fail("unknown argument {$argv[$i]}"),
    };
}

function fail(string $message): never
{
    fwrite(STDERR, "gen-reference: $message\n");
    exit(1);
}

/** A docblock as summary, description paragraphs and tags (name => list of texts). */
final class Doc
{
    public string $summary = '';
    public string $description = '';
    /** @var array<string, list<string>> */
    public array $tags = [];

    public static function parse(?PhpParser\Comment\Doc $comment): self
    {
        $doc = new self();
        if ($comment === null) {
            return $doc;
        }
        $lines = explode("\n", $comment->getText());
        $body = [];
        foreach ($lines as $line) {
            $line = preg_replace('~^\s*/\*\*\s?|\s*\*/\s*$~', '', $line);
            $line = preg_replace('~^\s*\* ?~', '', $line);
            $body[] = rtrim($line);
        }
        $text = [];
        $tag = null;
        foreach ($body as $line) {
            if (preg_match('~^@([a-z-]+)\s*(.*)$~', $line, $m)) {
                $doc->tags[$m[1]][] = $m[2];
                $tag = [$m[1], count($doc->tags[$m[1]]) - 1];
            } elseif ($tag !== null) {
                // A continuation of the tag above; an example keeps its lines.
                [$name, $i] = $tag;
                $doc->tags[$name][$i] .= $name === 'example' ? "\n" . $line : ($line === '' ? '' : ' ' . trim($line));
            } else {
                $text[] = $line;
            }
        }
        $paragraphs = preg_split('~\n\s*\n~', trim(implode("\n", $text)));
        $doc->summary = preg_replace('~\s+~', ' ', array_shift($paragraphs) ?? '');
        $doc->description = implode("\n\n", array_map(fn ($p) => preg_replace('~\s*\n\s*~', ' ', $p), $paragraphs));
        return $doc;
    }

    public function first(string $tag): ?string
    {
        return $this->tags[$tag][0] ?? null;
    }

    /** @return array<string, array{type: string, text: string}> @param tags by variable name */
    public function params(): array
    {
        $out = [];
        foreach ($this->tags['param'] ?? [] as $value) {
            if (preg_match('~^(.*?)\s*(?:\.\.\.)?\$(\w+)\s*(.*)$~s', $value, $m)) {
                $out[$m[2]] = ['type' => trim($m[1]), 'text' => trim($m[3])];
            }
        }
        return $out;
    }

    /** @return array{type: string, text: string} */
    public function returns(): array
    {
        $value = $this->first('return') ?? '';
        preg_match('~^(\S+)\s*(.*)$~s', $value, $m);
        return ['type' => $m[1] ?? '', 'text' => trim($m[2] ?? '')];
    }
}

$printer = new Standard();
$typeText = fn (?Node $type): string => $type === null ? '' : $printer->prettyPrint([$type]);

/** One function or method rendered as Markdown. */
function renderCallable(Stmt\Function_|Stmt\ClassMethod $node, string $name, string $prefix, Closure $typeText, Standard $printer, int $level): string
{
    $doc = Doc::parse($node->getDocComment());
    $params = $doc->params();
    $parts = [];
    $rows = [];
    foreach ($node->params as $param) {
        $var = $param->var->name;
        $type = $params[$var]['type'] ?? $typeText($param->type);
        $sensitive = false;
        foreach ($param->attrGroups as $group) {
            foreach ($group->attrs as $attr) {
                $sensitive = $sensitive || ltrim($attr->name->toString(), '\\') === 'SensitiveParameter';
            }
        }
        $sig = ($type !== '' ? "$type " : '') . ($param->byRef ? '&' : '') . ($param->variadic ? '...' : '') . "\$$var";
        $default = null;
        if ($param->default !== null) {
            $default = $printer->prettyPrintExpr($param->default);
            if ($default === 'UNKNOWN') {
                $default = null;
                $sig = "[$sig]";
            } else {
                $sig .= " = $default";
            }
        }
        $parts[] = $sig;
        $notes = [];
        if ($param->variadic) {
            $notes[] = 'any number';
        } elseif ($param->default !== null) {
            $notes[] = $default === null ? 'optional, no default' : "optional, default `$default`";
        }
        if ($sensitive) {
            $notes[] = 'sensitive: a stack trace never shows it';
        }
        $text = $params[$var]['text'] ?? '';
        $rows[] = "- `\$$var`" . ($type !== '' ? " (`$type`" . ($notes ? ', ' . implode(', ', $notes) : '') . ')' : '')
            . ($text !== '' ? " — $text" : '');
    }
    $return = $doc->returns();
    $returnType = $return['type'] !== '' ? $return['type'] : $typeText($node->returnType);
    $signature = $prefix . $name . '(' . implode(', ', $parts) . ')' . ($returnType !== '' ? ": $returnType" : '');

    $h = str_repeat('#', $level);
    $out = "$h $name\n\n```php\n$signature\n```\n\n";
    if ($doc->summary !== '') {
        $out .= $doc->summary . "\n\n";
    }
    if ($doc->description !== '') {
        $out .= $doc->description . "\n\n";
    }
    if ($rows) {
        $out .= "**Arguments**\n\n" . implode("\n", $rows) . "\n\n";
    }
    if ($returnType !== '' && $returnType !== 'void' || $return['text'] !== '') {
        $out .= "**Returns** `$returnType`" . ($return['text'] !== '' ? ' — ' . $return['text'] : '') . "\n\n";
    }
    if (!empty($doc->tags['warning'])) {
        $out .= "**Warnings**\n\n" . implode("\n", array_map(fn ($w) => "- $w", $doc->tags['warning'])) . "\n\n";
    }
    if (!empty($doc->tags['throws'])) {
        $out .= "**Throws**\n\n" . implode("\n", array_map(fn ($w) => "- $w", $doc->tags['throws'])) . "\n\n";
    }
    if (($alias = $doc->first('alias')) !== null) {
        $out .= "Another name of `$alias`.\n\n";
    }
    if (!empty($doc->tags['example'])) {
        foreach ($doc->tags['example'] as $example) {
            $out .= "```php\n" . rtrim(dedent($example)) . "\n```\n\n";
        }
    }
    return $out;
}

/** An example's continuation lines lose the indentation they share and take four spaces. */
function dedent(string $text): string
{
    $lines = explode("\n", $text);
    $first = array_shift($lines);
    $indent = PHP_INT_MAX;
    foreach ($lines as $line) {
        if (trim($line) !== '') {
            $indent = min($indent, strlen($line) - strlen(ltrim($line)));
        }
    }
    $rest = array_map(fn ($l) => trim($l) === '' ? '' : '    ' . substr($l, $indent), $lines);
    return implode("\n", array_merge([$first], $rest));
}

function renderClass(Stmt\ClassLike $node, string $ns, Closure $typeText, Standard $printer): string
{
    $doc = Doc::parse($node->getDocComment());
    $name = ltrim("$ns\\" . $node->name->toString(), '\\');
    $kind = match (true) {
        $node instanceof Stmt\Interface_ => 'interface',
        $node instanceof Stmt\Trait_ => 'trait',
        $node instanceof Stmt\Enum_ => 'enum',
        default => 'class',
    };
    $modifiers = '';
    if ($node instanceof Stmt\Class_) {
        $modifiers = ($node->isFinal() ? 'final ' : '') . ($node->isAbstract() ? 'abstract ' : '')
            . ($node->isReadonly() ? 'readonly ' : '');
    }
    $decl = "$modifiers$kind $name";
    if (($node instanceof Stmt\Class_) && $node->extends) {
        $decl .= ' extends ' . $node->extends->toString();
    }
    $implements = $node instanceof Stmt\Class_ || $node instanceof Stmt\Enum_ ? $node->implements : [];
    if ($node instanceof Stmt\Interface_) {
        $implements = $node->extends;
        if ($implements) {
            $decl .= ' extends ' . implode(', ', array_map(fn ($n) => $n->toString(), $implements));
        }
    } elseif ($implements) {
        $decl .= ' implements ' . implode(', ', array_map(fn ($n) => $n->toString(), $implements));
    }

    $out = "### $name\n\n```php\n$decl\n```\n\n";
    if ($doc->summary !== '') {
        $out .= $doc->summary . "\n\n";
    }
    if ($doc->description !== '') {
        $out .= $doc->description . "\n\n";
    }
    $members = [];
    foreach ($node->stmts as $stmt) {
        if ($stmt instanceof Stmt\ClassConst) {
            foreach ($stmt->consts as $const) {
                $cdoc = Doc::parse($stmt->getDocComment());
                $members[] = "- `const " . $const->name->toString() . "`" . ($cdoc->summary !== '' ? ' — ' . $cdoc->summary : '');
            }
        } elseif ($stmt instanceof Stmt\Property && !$stmt->isPrivate()) {
            $pdoc = Doc::parse($stmt->getDocComment());
            foreach ($stmt->props as $prop) {
                $type = $typeText($stmt->type) ?: (preg_replace('~\s.*$~s', '', $pdoc->first('var') ?? ''));
                $members[] = "- `" . ($stmt->isProtected() ? 'protected ' : '') . ($stmt->isStatic() ? 'static ' : '')
                    . ($stmt->isReadonly() ? 'readonly ' : '') . ($type !== '' ? "$type " : '') . '$' . $prop->name->toString()
                    . "`" . ($pdoc->summary !== '' ? ' — ' . $pdoc->summary : '');
            }
        } elseif ($stmt instanceof Stmt\EnumCase) {
            $members[] = "- `case " . $stmt->name->toString() . "`";
        }
    }
    if ($members) {
        $out .= implode("\n", $members) . "\n\n";
    }
    foreach ($node->stmts as $stmt) {
        if ($stmt instanceof Stmt\ClassMethod && !$stmt->isPrivate()) {
            $prefix = ($stmt->isStatic() ? 'static ' : '') . ($stmt->isProtected() ? 'protected ' : '');
            $out .= renderCallable($stmt, "$name::" . $stmt->name->toString(), $prefix, $typeText, $printer, 4);
        }
    }
    return $out;
}

// --- the stub ------------------------------------------------------------------------
$parser = (new ParserFactory())->create(ParserFactory::ONLY_PHP7);
$ast = [];
foreach ($stubFiles as $stubFile) {
    try {
        $ast = array_merge($ast, $parser->parse((string) @file_get_contents($stubFile)));
    } catch (PhpParser\Error $e) {
        fail(basename($stubFile) . ': ' . $e->getMessage());
    }
}

/** @var array<string, list<string>> $groups group => rendered entries, in stub order */
$groups = [];
/** @var array<string, list<string>> $constants group => table rows, in stub order */
$constants = [];
$walk = function (array $stmts, string $ns) use (&$walk, &$groups, &$constants, $typeText, $printer): void {
    foreach ($stmts as $stmt) {
        if ($stmt instanceof Stmt\Const_) {
            // A constant is a row of its group's table (group "constants" by default).
            $doc = Doc::parse($stmt->getDocComment());
            $group = $doc->first('group') ?? 'constants';
            foreach ($stmt->consts as $const) {
                $name = ltrim("$ns\\" . $const->name->toString(), '\\');
                $meaning = trim($doc->summary . ' ' . preg_replace('~\s+~', ' ', $doc->description));
                $constants[$group][] = sprintf("| `%s` | %s | %s | %s |\n", $name,
                    $printer->prettyPrintExpr($const->value), $meaning, $doc->first('rfclib') ?? '');
            }
        } elseif ($stmt instanceof Stmt\Namespace_) {
            $walk($stmt->stmts, $stmt->name ? $stmt->name->toString() : '');
        } elseif ($stmt instanceof Stmt\Function_) {
            $doc = Doc::parse($stmt->getDocComment());
            $name = ltrim("$ns\\" . $stmt->name->toString(), '\\');
            $group = $doc->first('group') ?? 'functions';
            $groups[$group][] = renderCallable($stmt, $name, '', $typeText, $printer, 3);
        } elseif ($stmt instanceof Stmt\ClassLike) {
            $doc = Doc::parse($stmt->getDocComment());
            $group = $doc->first('group') ?? 'classes';
            $groups[$group][] = renderClass($stmt, $ns, $typeText, $printer);
        }
    }
};
$walk($ast, '');
foreach ($constants as $group => $rows) {
    $groups[$group][] = "| constant | value | meaning | rfclib |\n|---|---|---|---|\n" . implode('', $rows) . "\n";
}

// --- the reference -----------------------------------------------------------------------
$old = @file_get_contents($docFile);
if ($old === false) {
    fail("no $docFile");
}
$seen = [];
$new = preg_replace_callback(
    '~(<!-- generated:([\w-]+) -->\n).*?(<!-- end generated -->)~s',
    function (array $m) use ($groups, &$seen): string {
        $seen[$m[2]] = true;
        $entries = $groups[$m[2]] ?? [];
        $body = $entries ? "\n" . implode('', $entries) : "\n(none)\n\n";
        return $m[1] . $body . $m[3];
    },
    $old
);
$missing = array_diff(array_keys($groups), array_keys($seen));
if ($missing) {
    fail(basename($docFile) . ' has no region for ' . implode(', ', $missing)
        . ' (add "<!-- generated:NAME -->" and "<!-- end generated -->" lines)');
}

if ($check) {
    if ($new !== $old) {
        fwrite(STDERR, "gen-reference: " . basename($docFile) . " is not what " . implode(' and ', array_map('basename', $stubFiles)) . " give; run make reference\n");
        exit(1);
    }
    echo basename($docFile) . " follows " . implode(' and ', array_map('basename', $stubFiles)) . "\n";
    exit(0);
}
if ($new !== $old) {
    file_put_contents($docFile, $new);
    echo "wrote $docFile\n";
} else {
    echo "$docFile is current\n";
}
