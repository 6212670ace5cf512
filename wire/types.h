// The protocol's own vocabulary: the type codes that parameters, fields and
// table rows carry, and the groups of a Failure frame with their keys.
//
// The type codes are the field types' own (types/field_types.h, which fixes
// their numbers); rfclib's API uses the same ones, and checks at compile time
// that it does. The group numbers are fixed by the protocol.
#ifndef TOLVEX_WIRE_TYPES_H
#define TOLVEX_WIRE_TYPES_H

#include <cstdint>

#include "types/field_types.h"

namespace wire {

// Type codes of parameters and fields; the table gives each one's length,
// alignment and form. Numbers are little endian on the wire.
constexpr std::uint32_t TYPE_CHAR = types::CHAR;
constexpr std::uint32_t TYPE_DATE = types::DATE;
constexpr std::uint32_t TYPE_PACKED = types::PACKED;  // packed decimal (wire/packed.h)
constexpr std::uint32_t TYPE_TIME = types::TIME;
constexpr std::uint32_t TYPE_RAW = types::RAW;
constexpr std::uint32_t TYPE_TABLE = types::TABLE;  // a table; never a parameter's or a field's own code
constexpr std::uint32_t TYPE_NUM = types::NUM;
constexpr std::uint32_t TYPE_FLOAT = types::FLOAT;
constexpr std::uint32_t TYPE_INT = types::INT;
constexpr std::uint32_t TYPE_INT2 = types::INT2;
constexpr std::uint32_t TYPE_INT1 = types::INT1;
// Peers and recorded frames hold these bytes: a change of the table must not move them.
static_assert(TYPE_CHAR == 0 && TYPE_DATE == 1 && TYPE_PACKED == 2 && TYPE_TIME == 3 && TYPE_RAW == 4 &&
                  TYPE_TABLE == 5 && TYPE_NUM == 6 && TYPE_FLOAT == 7 && TYPE_INT == 8 && TYPE_INT2 == 9 &&
                  TYPE_INT1 == 10,
              "the protocol's type codes");
// A record of several fields, sent as its bytes.
constexpr std::uint32_t TYPE_STRUCTURE = 0xffffffffu;

// Groups of a Failure frame (group, key, message).
constexpr std::int32_t GROUP_PROGRAM = 101;        // the caller's arguments are wrong
constexpr std::int32_t GROUP_COMMUNICATION = 102;  // host, port or network
constexpr std::int32_t GROUP_LOGON_FAILURE = 103;  // user or password refused
constexpr std::int32_t GROUP_SYSTEM_FAILURE = 104;
constexpr std::int32_t GROUP_APPLICATION_EXCEPTION = 105;
constexpr std::int32_t GROUP_RESOURCE = 106;
constexpr std::int32_t GROUP_PROTOCOL = 107;
constexpr std::int32_t GROUP_INTERNAL = 108;
constexpr std::int32_t GROUP_CANCELLED = 109;
constexpr std::int32_t GROUP_BUSY = 110;

// The key that a Failure frame of a group carries ("RFC_ERROR_PROTOCOL", ...);
// "RFC_ERROR_INTERNAL" for a group the protocol does not know.
const char *group_key(std::int32_t group);

}  // namespace wire

#endif
