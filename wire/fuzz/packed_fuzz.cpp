// Packed numbers from any bytes and any text: what one direction accepts,
// the other reads back to the same number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wire/packed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t length = 1 + data[0] % 16;
  const int decimals = static_cast<int>(data[1] % 40) - 4;  // some outside 0 .. 2L-1 as well
  const char *rest = reinterpret_cast<const char *>(data + 2);
  const std::size_t n = size - 2;

  // Bytes as a packed field: a number read from it is written back unchanged.
  if (n >= length) {
    std::string text;
    if (wire::packed_to_text(rest, length, decimals, text).ok()) {
      unsigned char again[16];
      std::string back;
      if (!wire::text_to_packed(text, decimals, again, length).ok()) std::abort();
      if (!wire::packed_to_text(again, length, decimals, back).ok() || back != text) std::abort();
    }
  }

  // Bytes as a text: what is taken reads back, and taking that again changes nothing.
  unsigned char field[16];
  std::string text(rest, n);
  if (wire::text_to_packed(text, decimals, field, length).ok()) {
    std::string read, reread;
    unsigned char again[16];
    if (!wire::packed_to_text(field, length, decimals, read).ok()) std::abort();
    if (!wire::text_to_packed(read, decimals, again, length).ok()) std::abort();
    if (!wire::packed_to_text(again, length, decimals, reread).ok() || reread != read) std::abort();
  }
  return 0;
}
