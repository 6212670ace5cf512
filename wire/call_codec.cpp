#include "wire/call_codec.h"

#include "wire/frame.h"

namespace wire {
namespace {

void put(Writer &w, const std::vector<Param> &params, bool with_value) {
  w.u32(static_cast<std::uint32_t>(params.size()));
  for (const auto &p : params) {
    w.str(p.name).u32(p.type).u32(p.length);
    if (with_value) w.bytes(p.value.data, p.value.size);
  }
}

void put(Writer &w, const std::vector<Table> &tables) {
  w.u32(static_cast<std::uint32_t>(tables.size()));
  for (const auto &t : tables) w.str(t.name).u32(t.row_length).u32(t.rows).bytes(t.data.data, t.data.size);
}

// The bytes that put writes for the lists: each count, name and number 4
// bytes, each text and value 4 bytes of length before it.
std::size_t put_size(const std::vector<Param> &params, bool with_value) {
  std::size_t n = 4;
  for (const auto &p : params) n += 4 + p.name.size() + 8 + (with_value ? 4 + p.value.size : 0);
  return n;
}

std::size_t put_size(const std::vector<Table> &tables, bool with_data = true) {
  std::size_t n = 4;
  for (const auto &t : tables) n += 4 + t.name.size() + 12 + (with_data ? t.data.size : 0);
  return n;
}

// Every entry takes at least min_bytes, so a count beyond that is refused
// before anything is reserved.
bool plausible(Reader &r, std::uint32_t count, std::size_t min_bytes) { return count <= r.remaining() / min_bytes; }

bool get(Reader &r, std::vector<Param> &params, bool with_value) {
  std::uint32_t n = r.u32();
  if (!plausible(r, n, with_value ? 16 : 12)) return false;
  params.resize(n);
  for (auto &p : params) {
    p.name = r.str();
    p.type = r.u32();
    p.length = r.u32();
    if (with_value) {
      auto v = r.view();
      p.value = Bytes{v.first, v.second};
    }
  }
  return r.ok();
}

bool get(Reader &r, std::vector<Table> &tables) {
  std::uint32_t n = r.u32();
  if (!plausible(r, n, 16)) return false;
  tables.resize(n);
  for (auto &t : tables) {
    t.name = r.str();
    t.row_length = r.u32();
    t.rows = r.u32();
    auto v = r.view();
    t.data = Bytes{v.first, v.second};
    if (!r.ok() || static_cast<std::uint64_t>(t.row_length) * t.rows != t.data.size) return false;
    if (t.row_length == 0 && t.rows != 0) return false;
  }
  return r.ok();
}

// A call's body after its function name and TID: the three lists.
void put_lists(Writer &w, const CallRequest &q) {
  put(w, q.imports, true);
  put(w, q.exports, false);
  put(w, q.tables);
}

std::size_t lists_size(const CallRequest &q) {
  return put_size(q.imports, true) + put_size(q.exports, false) + put_size(q.tables);
}

bool get_lists(Reader &r, CallRequest &q) {
  return get(r, q.imports, true) && get(r, q.exports, false) && get(r, q.tables);
}

}  // namespace

std::string encode(const CallRequest &q) {
  Writer w;
  w.reserve(8 + q.function.size() + q.tid.size() + lists_size(q));
  w.str(q.function).str(q.tid);
  put_lists(w, q);
  return w.take();
}

// The TID once, the count, then each call as a request without its TID.
std::string encode(const CallUnit &u) {
  std::size_t n = 8 + u.tid.size();
  for (const auto &q : u.calls) n += 4 + q.function.size() + lists_size(q);
  Writer w;
  w.reserve(n);
  w.str(u.tid).u32(static_cast<std::uint32_t>(u.calls.size()));
  for (const auto &q : u.calls) {
    w.str(q.function);
    put_lists(w, q);
  }
  return w.take();
}

std::string encode(const CallResult &r) {
  Writer w;
  w.reserve(9 + r.key.size() + r.message.size() + put_size(r.exports, true) + put_size(r.tables));
  w.u8(static_cast<std::uint8_t>(r.status)).str(r.key).str(r.message);
  put(w, r.exports, true);
  put(w, r.tables);
  return w.take();
}

Parts encode_parts(const CallResult &r, std::string &head) {
  // Everything but the table rows goes into head; the rows follow the
  // bytes of head that end with their length.
  Writer w;
  w.reserve(9 + r.key.size() + r.message.size() + put_size(r.exports, true) + put_size(r.tables, false));
  w.u8(static_cast<std::uint8_t>(r.status)).str(r.key).str(r.message);
  put(w, r.exports, true);
  w.u32(static_cast<std::uint32_t>(r.tables.size()));
  std::vector<std::pair<std::size_t, Bytes>> splits;
  splits.reserve(r.tables.size());
  for (const auto &t : r.tables) {
    w.str(t.name).u32(t.row_length).u32(t.rows).u32(static_cast<std::uint32_t>(t.data.size));
    splits.emplace_back(w.data().size(), t.data);
  }
  head = w.take();
  Parts parts;
  parts.reserve(2 * splits.size() + 1);
  std::size_t from = 0;
  for (const auto &s : splits) {
    parts.emplace_back(head.data() + from, s.first - from);
    parts.emplace_back(s.second.data, s.second.size);
    from = s.first;
  }
  parts.emplace_back(head.data() + from, head.size() - from);
  return parts;
}

bool decode(const std::string &payload, CallRequest &q) {
  Reader r(payload);
  q.function = r.str();
  q.tid = r.str();
  return get_lists(r, q) && r.at_end();
}

bool decode(const std::string &payload, CallUnit &u) {
  Reader r(payload);
  u.tid = r.str();
  std::uint32_t n = r.u32();
  // A call is at least its name's length and three counts.
  if (!r.ok() || !plausible(r, n, 16)) return false;
  u.calls.resize(n);
  for (auto &q : u.calls) {
    q.function = r.str();
    q.tid = u.tid;
    if (!get_lists(r, q)) return false;
  }
  return r.at_end();
}

namespace {

// A result decoded whole: exports and tables as views into the payload.
struct ResultLists {
  CallResult &result;
  bool head(CallStatus status, std::string &key, std::string &message) {
    result.status = status;
    result.key = std::move(key);
    result.message = std::move(message);
    return true;
  }
  bool export_value(const std::string &name, std::uint32_t type, std::uint32_t length, Reader &in,
                    std::uint32_t size) {
    auto v = in.view_of(size);
    result.exports.push_back(Param{name, type, length, Bytes{v.first, v.second}});
    return true;
  }
  bool table(const std::string &name, std::uint32_t row_length, std::uint32_t rows, Reader &in, std::uint32_t size) {
    auto v = in.view_of(size);
    result.tables.push_back(Table{name, row_length, rows, Bytes{v.first, v.second}});
    return true;
  }
};

}  // namespace

bool decode(const std::string &payload, CallResult &res) {
  res = CallResult();
  Reader r(payload);
  ResultLists lists{res};
  return decode_result(r, lists);
}

std::string encode(const FailureReport &f) {
  Writer w;
  w.reserve(12 + f.key.size() + f.message.size());
  w.i32(f.group).str(f.key).str(f.message);
  return w.take();
}

std::string encode_failure(std::int32_t group, const std::string &message) {
  return encode(FailureReport{group, group_key(group), message});
}

bool decode(const std::string &payload, FailureReport &f) {
  Reader r(payload);
  f.group = r.i32();
  f.key = r.str();
  f.message = r.str();
  // Bytes after the message are left for what a later release may add.
  return r.ok();
}

}  // namespace wire
