// The payloads of calls: what one side encodes the other decodes, whole or
// sent in parts, read whole or as it arrives, and nothing that a hostile
// peer shortens or inflates.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>
#include <thread>

#include "wire/call_codec.h"
#include "wire/frame.h"
#include "wire/payload_stream.h"

using namespace wire;

namespace {

// A unit of calls to these function modules, with nothing in them yet.
CallUnit unit_of(const std::string &tid, std::initializer_list<const char *> functions) {
  CallUnit u;
  u.tid = tid;
  for (const char *f : functions) u.calls.emplace_back().function = f;
  return u;
}

CallResult sample_result(const std::string &rows) {
  CallResult r;
  r.status = CallStatus::Exception;
  r.key = "NOT_FOUND";
  r.message = "raised on request";
  static const std::string value("\x00\x01\x02", 3);
  r.exports.push_back(Param{"E_RAW", 4, 3, Bytes{value.data(), value.size()}});
  r.tables.push_back(Table{"T_ROWS", 100, static_cast<std::uint32_t>(rows.size() / 100), Bytes{rows.data(), rows.size()}});
  r.tables.push_back(Table{"T_EMPTY", 8, 0, Bytes{}});
  return r;
}

}  // namespace

TEST(CallCodec, RequestRoundTrip) {
  std::string rows(3 * 16, 'r');
  CallRequest q;
  q.function = "Z_ECHO";
  q.tid = "0123456789ABCDEF01234567";
  q.imports.push_back(Param{"I_CHAR", 0, 10, Bytes{"abcdefghij", 10}});
  q.imports.push_back(Param{"I_STRUCT", TYPE_STRUCTURE, 4, Bytes{"\x01\x00\x00\x00", 4}});
  q.exports.push_back(Param{"E_CHAR", 0, 10, Bytes{}});
  q.tables.push_back(Table{"T_IN", 16, 3, Bytes{rows.data(), rows.size()}});
  CallRequest back;
  const std::string payload = encode(q);  // the decoded views point into it
  ASSERT_TRUE(decode(payload, back));
  EXPECT_EQ(back.function, "Z_ECHO");
  EXPECT_EQ(back.tid, q.tid);
  ASSERT_EQ(back.imports.size(), 2u);
  EXPECT_EQ(back.imports[1].type, TYPE_STRUCTURE);
  EXPECT_EQ(back.imports[0].value.str(), "abcdefghij");
  ASSERT_EQ(back.exports.size(), 1u);
  EXPECT_EQ(back.exports[0].length, 10u);
  ASSERT_EQ(back.tables.size(), 1u);
  EXPECT_EQ(back.tables[0].rows, 3u);
  EXPECT_EQ(back.tables[0].data.str(), rows);
}

TEST(CallCodec, ResultInPartsIsTheSamePayload) {
  std::string rows(1000 * 100, 'x');  // big enough to travel as its own part
  CallResult r = sample_result(rows);
  std::string head;
  Parts parts = encode_parts(r, head);
  std::string joined;
  for (const auto &p : parts) joined.append(p.first, p.second);
  EXPECT_EQ(joined, encode(r));
  CallResult back;
  ASSERT_TRUE(decode(joined, back));
  EXPECT_EQ(back.status, CallStatus::Exception);
  EXPECT_EQ(back.key, "NOT_FOUND");
  EXPECT_EQ(back.exports[0].value.str(), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(back.tables[0].data.str(), rows);
  EXPECT_EQ(back.tables[1].rows, 0u);
}

TEST(CallCodec, HostilePayloadsAreRefused) {
  std::string rows(5 * 100, 'x');
  std::string good = encode(sample_result(rows));
  CallResult back;
  for (std::size_t cut = 0; cut < good.size(); cut += 7) EXPECT_FALSE(decode(good.substr(0, cut), back)) << cut;
  EXPECT_FALSE(decode(good + "z", back));  // trailing bytes

  CallResult wrong;  // a block that is not rows x row length
  wrong.tables.push_back(Table{"T", 10, 3, Bytes{rows.data(), 29}});
  EXPECT_FALSE(decode(encode(wrong), back));
  CallResult zero;  // rows of no length
  zero.tables.push_back(Table{"T", 0, 5, Bytes{}});
  EXPECT_FALSE(decode(encode(zero), back));
  std::string status = good;
  status[0] = 9;  // no such status
  EXPECT_FALSE(decode(status, back));
  Writer many;  // a table count that the payload cannot hold
  many.u8(0).str("").str("").u32(0).u32(0x7fffffff);
  EXPECT_FALSE(decode(many.data(), back));
}

TEST(CallCodec, UnitRoundTrip) {
  std::string rows(2 * 16, 'r');
  CallUnit u = unit_of("0123456789ABCDEF01234567", {"Z_A", "Z_B", "Z_A"});  // the same function again
  u.calls[0].imports.push_back(Param{"I_KEY", 0, 3, Bytes{"one", 3}});
  u.calls[1].tables.push_back(Table{"T_IN", 16, 2, Bytes{rows.data(), rows.size()}});
  u.calls[2].imports.push_back(Param{"I_KEY", 0, 3, Bytes{"two", 3}});  // with its own values
  const std::string payload = encode(u);
  CallUnit back;
  ASSERT_TRUE(decode(payload, back));
  EXPECT_EQ(back.tid, u.tid);
  ASSERT_EQ(back.calls.size(), 3u);
  const char *names[] = {"Z_A", "Z_B", "Z_A"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.calls[i].function, names[i]);
    EXPECT_EQ(back.calls[i].tid, u.tid);  // every call carries the unit's TID
  }
  EXPECT_EQ(back.calls[0].imports[0].value.str(), "one");
  EXPECT_EQ(back.calls[2].imports[0].value.str(), "two");
  ASSERT_EQ(back.calls[1].tables.size(), 1u);
  EXPECT_EQ(back.calls[1].tables[0].data.str(), rows);

  CallUnit empty;  // no calls: well formed, refused by whoever runs it
  ASSERT_TRUE(decode(encode(CallUnit{"T", {}}), empty));
  EXPECT_TRUE(empty.calls.empty());
}

TEST(CallCodec, HostileUnitsAreRefused) {
  std::string rows(3 * 10, 'x');
  CallUnit u = unit_of("TID", {"Z_A", "Z_B"});
  u.calls[1].tables.push_back(Table{"T", 10, 3, Bytes{rows.data(), rows.size()}});
  const std::string good = encode(u);
  CallUnit back;
  for (std::size_t cut = 0; cut < good.size(); cut += 5) EXPECT_FALSE(decode(good.substr(0, cut), back)) << cut;
  EXPECT_FALSE(decode(good + "z", back));

  Writer many;  // a call count that the payload cannot hold
  many.str("TID").u32(0x7fffffff).str("Z_A").u32(0).u32(0).u32(0);
  EXPECT_FALSE(decode(many.data(), back));
  CallUnit wrong = u;  // a block that is not rows x row length, in the second call
  wrong.calls[1].tables[0].data.size = 29;
  EXPECT_FALSE(decode(encode(wrong), back));
  // A single call's payload is no unit: its TID field reads as a call count.
  CallRequest single;
  single.function = "Z_A";
  single.tid = "TID";
  EXPECT_FALSE(decode(encode(single), back));
}

namespace {

// What a reader of a result sees, copied out of either source.
struct Seen {
  CallStatus status = CallStatus::Ok;
  std::string key, message, parts;
  bool operator==(const Seen &o) const {
    return status == o.status && key == o.key && message == o.message && parts == o.parts;
  }
};

template <class In>
struct Copier {
  Seen &seen;
  std::string value;
  bool head(CallStatus status, std::string &key, std::string &message) {
    seen.status = status;
    seen.key = key;
    seen.message = message;
    return true;
  }
  bool export_value(const std::string &name, std::uint32_t type, std::uint32_t length, In &in, std::uint32_t size) {
    if (!in.bytes(value, size)) return false;
    seen.parts += "export " + name + " " + std::to_string(type) + "/" + std::to_string(length) + "=" + value + ";";
    return true;
  }
  bool table(const std::string &name, std::uint32_t row_length, std::uint32_t rows, In &in, std::uint32_t size) {
    if (!in.bytes(value, size)) return false;
    seen.parts += "table " + name + " " + std::to_string(rows) + "x" + std::to_string(row_length) + "=" + value + ";";
    return true;
  }
};

bool read_whole(const std::string &payload, Seen &seen) {
  Reader in(payload);
  Copier<Reader> out{seen, {}};
  return decode_result(in, out);
}

// The payload as it arrives on a stream, its length as a header would claim it.
bool read_streamed(const std::string &payload, Seen &seen) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  std::thread writer([&] {
    (void)!::write(fds[1], payload.data(), payload.size());
    ::close(fds[1]);
  });
  Stream stream(fds[0]);
  PayloadStream in(stream, payload.size(), 2000);
  Copier<PayloadStream> out{seen, {}};
  bool ok = decode_result(in, out);
  writer.join();
  return ok;
}

}  // namespace

// One decoder for both ends: a result read whole from its frame and one read
// from the stream as it arrives are the same, and refused alike.
TEST(CallCodec, AResultReadAsItArrivesIsTheResultReadWhole) {
  std::string rows(300 * 100, 'x');  // more than the stream reader buffers at once
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<char>('a' + i % 26);
  const std::string good = encode(sample_result(rows));
  Seen whole, streamed;
  ASSERT_TRUE(read_whole(good, whole));
  ASSERT_TRUE(read_streamed(good, streamed));
  EXPECT_EQ(whole, streamed);
  EXPECT_NE(whole.parts.find("table T_ROWS 300x100=" + rows + ";"), std::string::npos);
  EXPECT_NE(whole.parts.find("export E_RAW 4/3="), std::string::npos);

  std::string bad_status = good;
  bad_status[0] = 3;
  std::vector<std::string> refused = {good + "z", bad_status};
  for (std::size_t cut : {0, 1, 5, 20, 40, 80, 100}) refused.push_back(good.substr(0, cut));
  refused.push_back(good.substr(0, good.size() - 1));
  for (const auto &payload : refused) {
    Seen a, b;
    EXPECT_FALSE(read_whole(payload, a)) << payload.size();
    EXPECT_FALSE(read_streamed(payload, b)) << payload.size();
  }
}
