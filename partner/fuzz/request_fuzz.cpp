// The partner's reading of what a client sends, from any bytes: as a logon's
// fields, as a unit of transactional calls and as a call, which (for modules that answer at once) is then run
// and answered in the caller's lengths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "partner/application.h"
#include "wire/call_codec.h"
#include "wire/frame.h"

namespace {

partner::Application &application() {
  static partner::Application *app = [] {
    auto *a = new partner::Application();
    if (!a->open("", "").ok()) std::abort();
    a->set_result_limit(1u << 20);
    return a;
  }();
  return *app;
}

// Modules that run at once, keep nothing and wait for nothing.
bool runs_at_once(const std::string &function) {
  for (const char *name : {"RFC_PING", "RFC_SYSTEM_INFO", "RFC_GET_FUNCTION_INTERFACE_P",
                           "RFC_GET_STRUCTURE_DEFINITION_P", "RFC_GET_UNICODE_STRUCTURE", "Z_ECHO_SCALARS",
                           "Z_ECHO_STRUCT", "Z_TABLE_TRANSFORM", "Z_RAISE", "Z_SYSTEM_FAILURE"})
    if (function == name) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string payload(reinterpret_cast<const char *>(data), size);
  wire::Reader logon(payload);
  logon.fields();

  wire::CallUnit unit;
  if (wire::decode(payload, unit)) {
    bool at_once = true;
    for (const auto &q : unit.calls) at_once = at_once && runs_at_once(q.function);
    // A unit's answer is a status and a text: it encodes and decodes as one.
    wire::CallResult back;
    partner::Reply reply = at_once ? application().indirect_unit(unit) : partner::Reply();
    if (!wire::decode(wire::encode(reply.result), back) || back.status != reply.result.status) std::abort();
  }

  wire::CallRequest request;
  if (!wire::decode(payload, request)) return 0;
  if (!runs_at_once(request.function)) return 0;
  partner::Reply reply = application().call(request);
  // The answer encodes, and decodes to what was answered.
  wire::CallResult back;
  if (!wire::decode(wire::encode(reply.result), back) || back.status != reply.result.status) std::abort();
  return 0;
}
