// The protocol's own vocabulary: the type codes that parameters, fields and
// table rows carry, and the groups of a Failure frame with their keys.
//
// The numbers are fixed by the protocol. rfclib's API uses the same ones for
// its type codes and error groups, and checks at compile time that it does.
#ifndef TOLVEX_WIRE_TYPES_H
#define TOLVEX_WIRE_TYPES_H

#include <cstdint>

namespace wire {

// Type codes of parameters and fields.
constexpr std::uint32_t TYPE_CHAR = 0;    // character text
constexpr std::uint32_t TYPE_DATE = 1;    // 8 characters YYYYMMDD
constexpr std::uint32_t TYPE_PACKED = 2;  // packed decimal (wire/packed.h)
constexpr std::uint32_t TYPE_TIME = 3;    // 6 characters HHMMSS
constexpr std::uint32_t TYPE_RAW = 4;     // bytes
constexpr std::uint32_t TYPE_TABLE = 5;   // a table; never a parameter's or a field's own code
constexpr std::uint32_t TYPE_NUM = 6;     // numeric text
constexpr std::uint32_t TYPE_FLOAT = 7;   // 8-byte IEEE double, little endian
constexpr std::uint32_t TYPE_INT = 8;     // 4-byte signed integer, little endian
constexpr std::uint32_t TYPE_INT2 = 9;    // 2-byte signed integer, little endian
constexpr std::uint32_t TYPE_INT1 = 10;   // 1-byte unsigned integer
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
