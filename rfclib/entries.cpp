/*
 * Converts between the API's parameter and table arrays, which end at the first entry with a null
 * name, and the vectors of wire records. Outgoing parameter values are views of the caller's
 * buffers, while table rows are first gathered in a string the caller supplies. Incoming values
 * are matched by name and copied into the buffers the entries already have.
 */
#include "rfclib/entries.h"

#include <cstring>

#include "rfclib/itab.h"
#include "types/field_types.h"
#include "wire/types.h"

namespace rfclib {

// The API's type codes are the field types' codes, row by row, and travel as
// they are: they are the protocol's.
static_assert(TYPC == types::CHAR, "TYPC");
static_assert(TYPDATE == types::DATE, "TYPDATE");
static_assert(TYPP == types::PACKED, "TYPP");
static_assert(TYPTIME == types::TIME, "TYPTIME");
static_assert(TYPX == types::RAW, "TYPX");
static_assert(TYPTABH == types::TABLE, "TYPTABH");
static_assert(TYPNUM == types::NUM, "TYPNUM");
static_assert(TYPFLOAT == types::FLOAT, "TYPFLOAT");
static_assert(TYPINT == types::INT, "TYPINT");
static_assert(TYPINT2 == types::INT2, "TYPINT2");
static_assert(TYPINT1 == types::INT1, "TYPINT1");
static_assert(types::TYPE_COUNT == TYPINT1 + 1, "every code of the API has a row in the table, and no more");

std::string entry_name(const char *name, unsigned int nlen) {
  // With a length given the name needs no NUL, yet an earlier NUL still ends it: nlen 10 over
  // "ABC" and a NUL gives "ABC".
  return std::string(name, nlen ? strnlen(name, nlen) : std::strlen(name));
}

bool entry_named(const char *entry, unsigned int nlen, const std::string &name) {
  std::size_t n = nlen ? strnlen(entry, nlen) : std::strlen(entry);
  // Comparing lengths first keeps memcmp inside both names and stops a mere prefix from matching.
  return n == name.size() && std::memcmp(entry, name.data(), n) == 0;
}

std::uint32_t wire_type(RFC_TYPEHANDLE type) { return type >= RFC_TYPE_HANDLE_BASE ? wire::TYPE_STRUCTURE : type; }

void params_to_wire(const RFC_PARAMETER *list, std::vector<wire::Param> &out, bool with_values) {
  std::size_t n = 0;
  for (const RFC_PARAMETER *p = list; p != nullptr && p->name != nullptr; ++p) ++n;
  out.reserve(out.size() + n);
  for (const RFC_PARAMETER *p = list; p != nullptr && p->name != nullptr; ++p) {
    wire::Param w;
    w.name = entry_name(p->name, p->nlen);
    w.type = wire_type(p->type);
    w.length = p->leng;
    // Without a buffer the value is empty, though w.length still carries the declared length.
    if (with_values) w.value = wire::Bytes{static_cast<const char *>(p->addr), p->addr ? p->leng : 0u};
    out.push_back(std::move(w));
  }
}

// The search runs per list entry, so two entries of one name both get the first received value of
// that name.
void params_from_wire(const std::vector<wire::Param> &received, RFC_PARAMETER *list) {
  for (RFC_PARAMETER *p = list; p != nullptr && p->name != nullptr; ++p) {
    if (p->addr == nullptr) continue;
    std::string name = entry_name(p->name, p->nlen);
    for (const auto &r : received) {
      if (r.name != name) continue;
      // Bytes past the shorter length keep their old content: 10 bytes received into a 40-byte
      // buffer leave the last 30 as they were.
      if (r.value.size) std::memcpy(p->addr, r.value.data, std::min<std::size_t>(r.value.size, p->leng));
      break;
    }
  }
}

// On false, out may already have gained entries whose data is not set.
bool tables_to_wire(const RFC_TABLE *list, TableEntries which, std::vector<wire::Table> &out, std::string &storage) {
  struct Held {
    ITAB_H table;
    std::size_t bytes;
  };
  // out may hold earlier entries; held[i] belongs to out[base + i], so both must be pushed
  // together or not at all.
  const std::size_t base = out.size();
  std::vector<Held> held;  // per entry from out[base] on: its table, if any
  // Bytes already in storage count too: 10 there plus rows of 96 and 40 bytes reserve 146.
  std::size_t total = storage.size();
  for (const RFC_TABLE *t = list; t != nullptr && t->name != nullptr; ++t) {
    wire::Table w;
    w.name = entry_name(t->name, t->nlen);
    unsigned int leng = 0, rows = 0;
    if (t->ithandle != ITAB_NULL && itab_shape(t->ithandle, leng, rows)) {
      w.row_length = leng;
      w.rows = rows;
      held.push_back({t->ithandle, static_cast<std::size_t>(leng) * rows});
      total += held.back().bytes;
    } else if (which == TableEntries::All) {
      if (t->ithandle != ITAB_NULL) return false;  // itab_shape has said why
      w.row_length = t->leng;
      held.push_back({ITAB_NULL, 0});
    } else {
      continue;
    }
    out.push_back(std::move(w));
  }
  // One block for all rows, so that no table's copy moves an earlier one.
  storage.reserve(total);
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < held.size(); ++i) {
    // Recorded before any skip, so that starts keeps the same index as held. With 10 bytes already
    // stored and a first table of 96, the starts are 10 and 106.
    starts.push_back(storage.size());
    if (held[i].table == ITAB_NULL || held[i].bytes == 0) continue;  // nothing to copy
    if (!itab_copy_rows(held[i].table, storage) && which == TableEntries::All) return false;
    out[base + i].data.size = storage.size() - starts[i];
  }
  // The storage has stopped growing: now the views can point into it.
  for (std::size_t i = 0; i < held.size(); ++i)
    if (out[base + i].data.size) out[base + i].data.data = storage.data() + starts[i];
  return true;
}

}  // namespace rfclib
