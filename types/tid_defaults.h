// How long an executed TID is kept and how many, for both stores of them:
// the partner's (its --tid-retention and --tid-max flags take their defaults
// from here) and a server program's in its own database (transactionStore()'s
// retention). Written once, here, where both layers may read it.
//
// Header only, and it includes nothing of ours, so that every layer may read it.
#ifndef TOLVEX_TYPES_TID_DEFAULTS_H
#define TOLVEX_TYPES_TID_DEFAULTS_H

#include <cstdint>

namespace types {

// A done TID answers "already done" to a resend for this long: 7 days.
constexpr std::int64_t tid_retention_s = 7 * 24 * 3600;
// The partner keeps at most this many executed TIDs; beyond it the oldest go.
constexpr std::int64_t tid_max_count = 1000000;

}  // namespace types

#endif
