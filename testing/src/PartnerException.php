<?php
declare(strict_types=1);

namespace Tolvex\Testing;

/** The partner could not be started, or refused what the suite asked of its control plane. */
final class PartnerException extends \RuntimeException
{
}
