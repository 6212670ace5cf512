// The client's reading of a call's answer, from any bytes: the input is the
// payload of a CallReply (its first byte also picks a length the header
// claims beyond what is sent), read into exports and tables as a call would.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rfc/rfc.h"
#include "rfclib/answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  // The whole input fits the socket's buffer; then the peer is gone.
  (void)!::write(fds[1], data + 1, size - 1);
  ::close(fds[1]);
  std::uint32_t claimed = static_cast<std::uint32_t>(size - 1) + (data[0] & 0x80 ? data[0] * 4096u : 0u);

  // Entries named as in the seeds' calls: an export too short for what comes,
  // one longer, a table of the library's making and one made by the caller.
  char e_char[4], e_result[40];
  RFC_PARAMETER importing[3] = {};
  importing[0].name = const_cast<char *>("E_CHAR");
  importing[0].nlen = 6;
  importing[0].leng = sizeof e_char;
  importing[0].addr = e_char;
  importing[1].name = const_cast<char *>("E_RESULT");
  importing[1].nlen = 8;
  importing[1].leng = sizeof e_result;
  importing[1].addr = e_result;
  RFC_TABLE tables[3] = {};
  tables[0].name = const_cast<char *>("T_ITEMS");
  tables[0].nlen = 7;
  tables[0].leng = 32;
  tables[0].ithandle = ItCreate("T_ITEMS", 32, 0, 0);
  tables[1].name = const_cast<char *>("PARAMS_P");  // made by the library from what arrives
  tables[1].nlen = 8;

  wire::Stream stream(fds[0]);
  wire::CallResult result;
  wire::Status read = rfclib::read_answer(stream, claimed, 1000, 1u << 20, "the call", importing, tables, result);
  // A sound answer left tables whose rows can be read whole.
  for (const RFC_TABLE &t : tables) {
    if (t.ithandle == ITAB_NULL) continue;
    unsigned int rows = ItFill(t.ithandle), leng = ItLeng(t.ithandle);
    for (unsigned int i = 1; read.ok() && i <= rows; ++i) {
      const char *row = static_cast<const char *>(ItGetLine(t.ithandle, i));
      if (row == nullptr) __builtin_trap();
      volatile char first = row[0], last = row[leng - 1];
      (void)first;
      (void)last;
    }
    ItDelete(t.ithandle);
  }
  return 0;
}
