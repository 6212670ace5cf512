// The result of an operation that can fail: ok, or a code and a text that
// says what went wrong. What the code means is its layer's: an error group
// (wire/types.h) in the protocol and the partner, a return code in rfclib.
#ifndef TOLVEX_WIRE_STATUS_H
#define TOLVEX_WIRE_STATUS_H

#include <string>
#include <utility>

namespace wire {

class Status {
 public:
  Status() = default;  // ok
  Status(int code, std::string text) : code_(code), text_(std::move(text)) {}
  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  const std::string &text() const { return text_; }

 private:
  int code_ = 0;
  std::string text_;
};

}  // namespace wire

#endif
