<?php
// Writes stubs/tolvex.php, the declarations that IDEs and static analysers
// (PhpStorm, Psalm, PHPStan) read for an extension they cannot load, from
// tolvex.stub.php and objects/objects.stub.php alone: every constant, function, class, method and property
// the stub declares, with its docblock. What only PHP's stub generator and the
// reference read is left out (@cvalue, @group, @example, ...); a
// @phpstan-param or @phpstan-return type (an array shape) becomes the type of
// the @param or @return it refines, so every reader sees the shape; an
// UNKNOWN default becomes one of the parameter's own type, or, on the last
// parameter, a variadic (any value given counts, so no default would do).
//
// usage: php scripts/gen-ide-stub.php [--check] [--stub FILE] [--out FILE]
//   --check  writes nothing; exits 1 when the file is not what the stub gives.

declare(strict_types=1);

require '/usr/share/php/PhpParser/autoload.php';

use PhpParser\Comment;
use PhpParser\Node;
use PhpParser\Node\Stmt;
use PhpParser\NodeTraverser;
use PhpParser\NodeVisitorAbstract;
use PhpParser\ParserFactory;
use PhpParser\PrettyPrinter\Standard;

$root = dirname(__DIR__);
// The module's stub (functions, constants) and the object API's (classes).
$stubFiles = ["$root/tolvex.stub.php", "$root/objects/objects.stub.php"];
$outFile = "$root/stubs/tolvex.php";
$check = false;
for ($i = 1; $i < $argc; $i++) {
    match ($argv[$i]) {
        '--check' => $check = true,
        '--stub' => $stubFiles = [$argv[++$i] ?? ''],
        '--out' => $outFile = $argv[++$i] ?? '',
        default => fail("unknown argument {$argv[$i]}"),
    };
}

function fail(string $message): never
{
    fwrite(STDERR, "gen-ide-stub: $message\n");
    exit(1);
}

// Tags for PHP's stub generator and for the reference, not for an IDE.
const INTERNAL_TAGS = [
    'cvalue', 'group', 'example', 'rfclib', 'refcount', 'prefer-ref', 'tentative-return-type', 'alias',
    'implementation-alias', 'not-serializable', 'strict-properties', 'compile-time-eval', 'no-verify',
    'undocumentable', 'generate-function-entries', 'generate-class-entries', 'generate-legacy-arginfo',
    'genstubs-expose-comment-block',
];

/**
 * A docblock as the IDE reads it: internal tags dropped, the phpstan- types
 * moved into @param and @return. $params are the declared parameter names.
 *
 * @param list<string> $params
 */
function ideDocBlock(string $text, array $params): ?string
{
    $lines = [];
    foreach (explode("\n", $text) as $line) {
        $line = preg_replace('~^\s*/\*\*\s?|\s*\*/\s*$~', '', $line);
        $line = preg_replace('~^\s*\* ?~', '', $line);
        $lines[] = rtrim($line);
    }
    // Blocks: the text before the first tag, then one block per tag with its continuation lines.
    $text = [];
    $tags = [];
    foreach ($lines as $line) {
        if (preg_match('~^@([\w-]+)~', $line, $m)) {
            $tags[] = ['name' => $m[1], 'lines' => [$line]];
        } elseif ($tags) {
            $tags[count($tags) - 1]['lines'][] = $line;
        } else {
            $text[] = $line;
        }
    }
    $refined = ['param' => [], 'return' => null];
    foreach ($tags as $tag) {
        $value = trim(substr(implode(' ', array_map('trim', $tag['lines'])), strlen($tag['name']) + 1));
        if ($tag['name'] === 'phpstan-param' && preg_match('~^(.*?)\s*\$(\w+)\s*$~s', $value, $m)) {
            $refined['param'][$m[2]] = $m[1];
        } elseif ($tag['name'] === 'phpstan-return') {
            $refined['return'] = $value;
        }
    }
    $out = [];
    $documented = [];
    foreach ($tags as $tag) {
        $name = $tag['name'];
        if (in_array($name, INTERNAL_TAGS, true) || $name === 'phpstan-param' || $name === 'phpstan-return') {
            continue;
        }
        if ($name === 'param' && preg_match('~^@param\s+(.*?)\s*((?:\.\.\.)?\$(\w+))(.*)$~s', $tag['lines'][0], $m)) {
            $documented[$m[3]] = true;
            if (isset($refined['param'][$m[3]])) {
                $tag['lines'][0] = "@param {$refined['param'][$m[3]]} $m[2]$m[4]";
            }
        } elseif ($name === 'return' && $refined['return'] !== null && preg_match('~^@return\s+\S+(.*)$~s', $tag['lines'][0], $m)) {
            $tag['lines'][0] = "@return {$refined['return']}$m[1]";
            $refined['return'] = null;
        }
        array_push($out, ...$tag['lines']);
    }
    // A refined type without a plain tag of its own gets one, in parameter order.
    $added = [];
    foreach ($params as $param) {
        if (isset($refined['param'][$param]) && !isset($documented[$param])) {
            $added[] = "@param {$refined['param'][$param]} \$$param";
        }
    }
    // The @param tags in the order of the parameters, where the first tag of
    // @param, @return or @throws stood.
    $paramTags = [];
    $rest = [];
    $at = null;
    foreach ($out as $line) {
        if (preg_match('~^@param\s.*?\$(\w+)~', $line, $m)) {
            $at ??= count($rest);
            $paramTags[$m[1]] = $line;
        } else {
            if ($at === null && preg_match('~^@(return|throws)\b~', $line)) {
                $at = count($rest);
            }
            $rest[] = $line;
        }
    }
    foreach ($added as $line) {
        if (preg_match('~^@param\s.*?\$(\w+)~', $line, $m)) {
            $paramTags[$m[1]] = $line;
        }
    }
    $ordered = [];
    foreach ($params as $param) {
        if (isset($paramTags[$param])) {
            $ordered[] = $paramTags[$param];
            unset($paramTags[$param]);
        }
    }
    array_push($ordered, ...array_values($paramTags));
    if ($refined['return'] !== null) {
        $ordered[] = "@return {$refined['return']}";
    }
    array_splice($rest, $at ?? count($rest), 0, $ordered);
    $out = $rest;

    while ($text && $text[0] === '') {
        array_shift($text);
    }
    while ($text && end($text) === '') {
        array_pop($text);
    }
    while ($out && end($out) === '') {
        array_pop($out);
    }
    $body = $text;
    if ($text && $out) {
        $body[] = '';
    }
    array_push($body, ...$out);
    if (!$body) {
        return null;
    }
    return "/**\n" . implode("\n", array_map(fn ($l) => $l === '' ? ' *' : " * $l", $body)) . "\n */";
}

/** A value of the declared type, for an UNKNOWN default or constant value. */
function valueOfType(?string $type): Node\Expr
{
    $type = ltrim(strtolower((string) $type), '?');
    return match ($type) {
        'bool', 'false' => new Node\Expr\ConstFetch(new Node\Name('false')),
        'true' => new Node\Expr\ConstFetch(new Node\Name('true')),
        'int' => new Node\Scalar\LNumber(0),
        'float' => new Node\Scalar\DNumber(0.0),
        'string' => new Node\Scalar\String_(''),
        'array' => new Node\Expr\Array_([], ['kind' => Node\Expr\Array_::KIND_SHORT]),
        default => new Node\Expr\ConstFetch(new Node\Name('null')),
    };
}

function isUnknown(?Node\Expr $e): bool
{
    return $e instanceof Node\Expr\ConstFetch && $e->name->toString() === 'UNKNOWN';
}

final class IdeVisitor extends NodeVisitorAbstract
{
    public function __construct(private Standard $printer)
    {
    }

    public function enterNode(Node $node)
    {
        $params = [];
        if ($node instanceof Stmt\Function_ || $node instanceof Stmt\ClassMethod) {
            $last = count($node->params) - 1;
            foreach ($node->params as $i => $param) {
                $params[] = $param->var->name;
                // A last parameter that may be left out but has no value meaning "left out"
                // (passing any value, null too, is what counts): only a variadic says so.
                if (isUnknown($param->default) && $i === $last) {
                    $param->default = null;
                    $param->variadic = true;
                    continue;
                }
                if (isUnknown($param->default)) {
                    $type = $param->type ? $this->printer->prettyPrint([$param->type]) : null;
                    $param->default = valueOfType($type);
                    // A default of null needs a type that allows it.
                    if ($param->type instanceof Node\Identifier && $param->default instanceof Node\Expr\ConstFetch
                        && $param->default->name->toString() === 'null' && $param->type->toLowerString() !== 'mixed') {
                        $param->type = new Node\NullableType($param->type);
                    }
                }
            }
        }
        if ($node instanceof Stmt\Const_ || $node instanceof Stmt\ClassConst) {
            $doc = $node->getDocComment();
            $var = $doc && preg_match('~@var\s+(\S+)~', $doc->getText(), $m) ? $m[1] : null;
            foreach ($node->consts as $const) {
                if (isUnknown($const->value)) {
                    $const->value = valueOfType($var);
                }
            }
        }
        // Only docblocks stay: the stub's other comments speak to its own readers.
        $doc = $node->getDocComment();
        $kept = $doc ? ideDocBlock($doc->getText(), $params) : null;
        $node->setAttribute('comments', $kept === null ? [] : [new Comment\Doc($kept)]);
        return null;
    }

    // Private members are no one's to use; a private constructor stays, since
    // it says that the class is not made with new.
    public function leaveNode(Node $node)
    {
        if (($node instanceof Stmt\ClassMethod && $node->isPrivate() && $node->name->toLowerString() !== '__construct')
            || ($node instanceof Stmt\Property && $node->isPrivate())
            || ($node instanceof Stmt\ClassConst && $node->isPrivate())) {
            return NodeTraverser::REMOVE_NODE;
        }
        return null;
    }
}

$parser = (new ParserFactory())->create(ParserFactory::ONLY_PHP7);
$ast = [];
foreach ($stubFiles as $stubFile) {
    $source = @file_get_contents($stubFile);
    if ($source === false) {
        fail("no $stubFile");
    }
    try {
        $ast = array_merge($ast, $parser->parse($source));
    } catch (PhpParser\Error $e) {
        fail(basename($stubFile) . ': ' . $e->getMessage());
    }
}
$printer = new Standard(['shortArraySyntax' => true]);
$traverser = new NodeTraverser();
$traverser->addVisitor(new IdeVisitor($printer));
$ast = $traverser->traverse($ast);

$header = <<<'PHP'
<?php

/*
 * The tolvex extension's constants, functions and classes, for IDEs and static
 * analysers (PhpStorm, Psalm, PHPStan). The extension itself declares all of
 * this: never include this file.
 *
 * Generated from the extension's stubs by scripts/gen-ide-stub.php (make ide-stub).
 */
PHP;
// One blank line between declarations, as a reader expects.
$code = preg_replace('~(?<=[;}])\n(\s*)(/\*\*|(?:final |abstract )?(?:namespace|class|interface|trait|enum|function|const|public|protected|private)\b)~',
    "\n\n$1$2", $printer->prettyPrintFile($ast));
$new = $header . "\n\n" . ltrim(substr($code, strlen('<?php')), "\n") . "\n";

$old = @file_get_contents($outFile);
if ($check) {
    if ($old !== $new) {
        fwrite(STDERR, "gen-ide-stub: " . basename($outFile) . " is not what " . implode(' and ', array_map('basename', $stubFiles)) . " give; run make ide-stub\n");
        exit(1);
    }
    echo basename($outFile) . " follows " . implode(' and ', array_map('basename', $stubFiles)) . "\n";
    exit(0);
}
if ($old !== $new) {
    if (!is_dir(dirname($outFile)) && !mkdir(dirname($outFile), 0777, true)) {
        fail("cannot make " . dirname($outFile));
    }
    file_put_contents($outFile, $new);
    echo "wrote $outFile\n";
} else {
    echo "$outFile is current\n";
}
