#include "partner/module_context.h"

#include <stdexcept>

#include "wire/types.h"

namespace partner {
namespace {

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

}  // namespace

// A module names the fields and parameters of its own interface; a name the
// repository does not have means the two were written for each other and no
// longer match, which Application::execute reports as the call's system
// failure. An exception keeps that check out of every accessor's callers.
const Field &RecordRef::field(const std::string &name) const {
  const Field *f = layout_->find(name);
  if (!f) throw std::out_of_range("no field " + quoted(name));
  return *f;
}

std::string RecordRef::text(const std::string &name) const { return field_text(field(name), data_); }
bool RecordRef::set_text(const std::string &name, const std::string &text) {
  return set_field_text(field(name), data_, text);
}
std::int32_t RecordRef::get_int(const std::string &name) const {
  const Field &f = field(name);
  if (f.letter != 'I') throw std::out_of_range("field " + quoted(name) + " is not of type I");
  return partner::get_int(f, data_);
}
void RecordRef::set_int(const std::string &name, std::int32_t value) {
  const Field &f = field(name);
  if (f.letter != 'I') throw std::out_of_range("field " + quoted(name) + " is not of type I");
  partner::set_int(f, data_, value);
}

RecordRef TableData::append() {
  if (initial_of != layout) {
    initial = initial_record(*layout);
    initial_of = layout;
  }
  rows += initial;
  ++count;
  return row(count - 1);
}

RecordRef ModuleContext::param(const std::string &name) {
  auto it = records.find(name);
  if (it == records.end()) throw std::out_of_range("no parameter " + quoted(name));
  const Parameter *p = nullptr;
  for (const auto &q : function->parameters)
    if (q.name == name) p = &q;
  return RecordRef(p->layout(), &it->second[0]);
}

void ModuleContext::raise(const std::string &exception, const std::string &text) {
  status = wire::CallStatus::Exception;
  key = exception;
  message = text;
}

void ModuleContext::fail(const std::string &text) {
  status = wire::CallStatus::SystemFailure;
  key = wire::group_key(wire::GROUP_SYSTEM_FAILURE);
  message = text;
}

}  // namespace partner
