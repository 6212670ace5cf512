// The partner's function modules, driven the way a client's call arrives.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <list>
#include <thread>

#include "partner/application.h"
#include "partner/server.h"
#include "partner/users.h"
#include "wire/packed.h"
#include "wire/call_codec.h"
#include "wire/stream.h"

using namespace wire;
using partner::Reply;

namespace {

// Makes the rows of every produced table into the reply's storage, as the
// sender would produce them while it sends, so that a test reads them at once.
void make_rows(Reply &reply) {
  std::size_t next = 0;
  for (auto &t : reply.result.tables) {
    if (t.data.data || next >= reply.producers.size()) continue;
    reply.storage.emplace_back(t.data.size, '\0');
    if (t.rows) reply.producers[next](0, t.rows, &reply.storage.back()[0]);
    t.data.data = reply.storage.back().data();
    ++next;
  }
  reply.producers.clear();
}

// Drives the built-in function modules with requests laid out as a client's bytes, and checks the
// bytes that come back. Request collects parameters and keeps their bytes alive; ApplicationTest
// hands it to an Application in the same process, and small readers such as out, row and int_at
// take the reply apart. The Repository tests check the shipped structure layouts and the refusal
// of descriptions that contradict themselves. The last test starts a Server on a thread and goes
// through logon, calls and a broken frame over sockets.
template <class T>
std::string native(T v) {
  // Copies the value in the machine's own byte order, the same order int_at reads back: a 32-bit
  // -7 becomes 4 bytes and a double 8.
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// length counts bytes, not digits. A packed number holds two digits a byte except in the last,
// which ends in the sign, so 3 bytes have room for 5 digits: "-12.34" with 2 decimals fits,
// "1234.56" does not.
std::string packed(const std::string &text, int length, int decimals) {
  std::string out(length, '\0');
  EXPECT_TRUE(wire::text_to_packed(text, decimals, &out[0], out.size()).ok()) << text;
  return out;
}

// Bytes that are not a packed number give "<invalid>", which fails the caller's comparison and
// shows up in its output.
std::string unpacked(const std::string &bytes, int decimals) {
  std::string text;
  return wire::packed_to_text(bytes.data(), bytes.size(), decimals, text).ok() ? text : "<invalid>";
}

// Cuts as well as fills: the result has exactly n bytes. The table test relies on the cut to make
// rows that end before their last field.
std::string pad(std::string s, std::size_t n, char fill = ' ') {
  s.resize(n, fill);
  return s;
}

// A call as a client sends it; the bytes stay alive with it.
struct Request {
  // Points into keep for its import and table bytes, so it can be used only as long as this
  // Request lives.
  CallRequest q;
  // Strings in a list do not move when more are added, so parameters added earlier keep pointing
  // at valid bytes.
  std::list<std::string> keep;
  explicit Request(const std::string &function, const std::string &tid = "") {
    q.function = function;
    q.tid = tid;
  }
  // The length sent is the number of bytes given, so a test sends a shorter or longer parameter
  // just by passing such a string. Returning the request lets calls be chained.
  Request &in(const std::string &name, std::uint32_t type, const std::string &bytes) {
    keep.push_back(bytes);
    q.imports.push_back(Param{name, type, static_cast<std::uint32_t>(bytes.size()),
                              Bytes{keep.back().data(), keep.back().size()}});
    return *this;
  }
  // An export goes out without a value; length is the size of the buffer the caller has for it,
  // which may differ from the parameter's own length.
  Request &want(const std::string &name, std::uint32_t type, std::uint32_t length) {
    q.exports.push_back(Param{name, type, length, Bytes{}});
    return *this;
  }
  // Joins the rows into one block. Each is first brought to row_length, with zero bytes or by
  // cutting, because rows are later found by index times row length.
  Request &table(const std::string &name, std::uint32_t row_length, const std::vector<std::string> &rows) {
    std::string block;
    for (const auto &r : rows) block += pad(r, row_length, '\0');
    keep.push_back(block);
    q.tables.push_back(Table{name, row_length, static_cast<std::uint32_t>(rows.size()),
                             Bytes{keep.back().data(), keep.back().size()}});
    return *this;
  }
};

// The pointer leads into the reply and is valid only while the reply is.
const Param *export_of(const Reply &r, const std::string &name) {
  for (const auto &p : r.result.exports)
    if (p.name == name) return &p;
  return nullptr;
}

// Returns a copy, so it may be used on a reply that is itself a temporary, as in out(call(sent),
// ...).
std::string out(const Reply &r, const std::string &name) {
  const Param *p = export_of(r, name);
  return p ? p->value.str() : "<missing " + name + ">";
}

// Null when the reply lacks the table. The pointer leads into the reply, which has to outlive it.
const Table *table_of(const Reply &r, const std::string &name) {
  for (const auto &t : r.result.tables)
    if (t.name == name) return &t;
  return nullptr;
}

// i must be below t.rows, as nothing is checked here. Widening i first keeps the offset from being
// computed in 32 bits.
std::string row(const Table &t, std::uint32_t i) { return std::string(t.data.data + std::size_t(i) * t.row_length, t.row_length); }

// Copies the four bytes out, since an offset in a record need not be aligned for an int. The
// record must reach at least to offset + 4.
std::int32_t int_at(const std::string &record, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, record.data() + offset, sizeof v);
  return v;
}

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wire::Status opened = app_.open("", "");
    ASSERT_TRUE(opened.ok()) << opened.text();
  }
  Reply call(const Request &r) {
    Reply reply = app_.call(r.q);
    make_rows(reply);
    return reply;
  }
  partner::Application app_;
};

// Offsets of ZTVX_ALL, as a client lays the structure out.
struct AllOffsets {
  // Numbers sit on multiples of their size, which leaves gaps: TIME ends at byte 22 but FLOAT
  // starts at 24, and NUM ends at 37 while INT2 starts at 38. INT1 ends at 49, and the record is
  // rounded up to 56.
  static constexpr std::size_t CHAR = 0, INT = 4, DATE = 8, TIME = 16, FLOAT = 24, NUM = 32, INT2 = 38, PACKED = 40,
                               RAW = 45, INT1 = 48, LENGTH = 56;
};

std::string all_record() {
  // Starts with all bytes zero, so the gaps between fields are zero too. The echo test compares
  // the whole record, gaps included.
  std::string r(AllOffsets::LENGTH, '\0');
  // Overwrites as many bytes as b has, so the record keeps its length and the later offsets stay
  // right.
  auto put = [&](std::size_t at, const std::string &b) { r.replace(at, b.size(), b); };
  put(AllOffsets::CHAR, "ABC");
  put(AllOffsets::INT, native<std::int32_t>(-7));
  put(AllOffsets::DATE, "20240229");
  put(AllOffsets::TIME, "235959");
  put(AllOffsets::FLOAT, native<double>(2.5));
  put(AllOffsets::NUM, "00042");
  put(AllOffsets::INT2, native<std::int16_t>(-2));
  put(AllOffsets::PACKED, packed("-1.5", 5, 2));
  // The length is given because the text begins with a zero byte; without it the string would be
  // empty.
  put(AllOffsets::RAW, std::string("\x00\xff\x01", 3));
  put(AllOffsets::INT1, "\xfe");
  return r;
}

}  // namespace

TEST_F(ApplicationTest, EchoesEveryScalarTypeByteForByte) {
  struct Case {
    const char *suffix;
    std::uint32_t type;
    std::string bytes;
  };
  // Values that a careless conversion would change: leading blanks, leading zeros, zero bytes
  // inside RAW, the smallest integers, and a one-byte 0xff that has to stay unsigned.
  const std::vector<Case> cases = {
      {"CHAR", TYPE_CHAR, "  lead  ab"},
      {"DATE", TYPE_DATE, "19991231"},
      {"TIME", TYPE_TIME, "120000"},
      {"NUM", TYPE_NUM, "00123456"},
      {"PACKED", TYPE_PACKED, packed("-123456.78", 8, 2)},
      {"RAW", TYPE_RAW, std::string("\x00\x01\x00\xff\x7f\x80\x00\x00", 8)},
      {"FLOAT", TYPE_FLOAT, native<double>(-0.1)},
      {"INT", TYPE_INT, native<std::int32_t>(INT32_MIN)},
      {"INT2", TYPE_INT2, native<std::int16_t>(-32768)},
      {"INT1", TYPE_INT1, "\xff"},
  };
  Request r("Z_ECHO_SCALARS");
  // Asks for every export in the length that was sent, so no value needs to be lengthened or cut
  // on its way.
  for (const auto &c : cases) {
    r.in(std::string("I_") + c.suffix, c.type, c.bytes);
    r.want(std::string("E_") + c.suffix, c.type, static_cast<std::uint32_t>(c.bytes.size()));
  }
  Reply reply = call(r);
  ASSERT_EQ(reply.result.status, CallStatus::Ok) << reply.result.message;
  // Exactly the exports that were asked for come back; E_OPTIONAL was not, and would make the
  // count wrong.
  ASSERT_EQ(reply.result.exports.size(), cases.size());
  for (const auto &c : cases) EXPECT_EQ(out(reply, std::string("E_") + c.suffix), c.bytes) << c.suffix;
  EXPECT_TRUE(reply.result.tables.empty());
}

TEST_F(ApplicationTest, ImportsLeftOutTakeTheirInitialValueOrDefault) {
  Request left_out("Z_ECHO_SCALARS");
  left_out.want("E_OPTIONAL", TYPE_CHAR, 10).want("E_CHAR", TYPE_CHAR, 10).want("E_NUM", TYPE_NUM, 8).want("E_PACKED", TYPE_PACKED, 8);
  left_out.want("E_DATE", TYPE_DATE, 8).want("E_INT", TYPE_INT, 4);
  Reply a = call(left_out);
  ASSERT_EQ(a.result.status, CallStatus::Ok) << a.result.message;
  EXPECT_EQ(out(a, "E_OPTIONAL"), "DEFAULT   ");
  EXPECT_EQ(out(a, "E_CHAR"), std::string(10, ' '));
  // The initial value depends on the type: N and D are filled with the character zero, C with
  // blanks, and P with an encoded zero, not with zero bytes.
  EXPECT_EQ(out(a, "E_NUM"), "00000000");
  EXPECT_EQ(out(a, "E_PACKED"), packed("0", 8, 2));
  EXPECT_EQ(out(a, "E_DATE"), "00000000");
  EXPECT_EQ(out(a, "E_INT"), native<std::int32_t>(0));

  // Sent blank, the optional import is blank: the module tells the two apart.
  Request sent("Z_ECHO_SCALARS");
  // Ten blanks have the same content as an initial C field, so only the presence of the parameter
  // can decide against "DEFAULT".
  sent.in("I_OPTIONAL", TYPE_CHAR, std::string(10, ' ')).want("E_OPTIONAL", TYPE_CHAR, 10);
  EXPECT_EQ(out(call(sent), "E_OPTIONAL"), std::string(10, ' '));
}

TEST_F(ApplicationTest, ScalarsOfAnotherLengthKeepTheirValue) {
  struct Case {
    const char *what, *suffix;
    std::uint32_t type;
    std::string sent;
    std::uint32_t wanted;
    std::string expected;  // empty: a system failure naming the parameter
  };
  // A value passes through two lengths, the parameter's own and then the caller's. Twelve letters
  // are cut to the 10 of I_CHAR, then filled with blanks to the 12 asked for. Texts may lose their
  // end, but numbers may not: 12345678 does not go into 4 digits, and 123.45 needs 5 digits where
  // 2 packed bytes hold 3. Both are refused.
  const std::vector<Case> cases = {
      {"C shorter in, cut out", "CHAR", TYPE_CHAR, "ABCD", 6, "ABCD  "},
      {"C longer in is cut", "CHAR", TYPE_CHAR, "ABCDEFGHIJKL", 12, "ABCDEFGHIJ  "},
      {"N shorter in stays right-aligned", "NUM", TYPE_NUM, "42", 10, "0000000042"},
      {"N out shorter drops leading zeros", "NUM", TYPE_NUM, "42", 4, "0042"},
      {"N that does not fit is refused", "NUM", TYPE_NUM, "123456789012", 8, ""},
      {"N out that does not fit is refused", "NUM", TYPE_NUM, "12345678", 4, ""},
      {"P of 4 bytes in, 8 out", "PACKED", TYPE_PACKED, packed("12.34", 4, 2), 8, packed("12.34", 8, 2)},
      {"P out shorter still fits", "PACKED", TYPE_PACKED, packed("-12.34", 8, 2), 3, packed("-12.34", 3, 2)},
      {"P out too short is refused", "PACKED", TYPE_PACKED, packed("123.45", 8, 2), 2, ""},
      {"P that is not packed is refused", "PACKED", TYPE_PACKED, std::string("\x12\x34", 2), 8, ""},
      {"X shorter in is zero-padded", "RAW", TYPE_RAW, std::string("\x01\x02\x03", 3), 10,
       std::string("\x01\x02\x03\0\0\0\0\0\0\0", 10)},
  };
  for (const auto &c : cases) {
    Request r("Z_ECHO_SCALARS");
    r.in(std::string("I_") + c.suffix, c.type, c.sent).want(std::string("E_") + c.suffix, c.type, c.wanted);
    Reply reply = call(r);
    if (c.expected.empty()) {
      EXPECT_EQ(reply.result.status, CallStatus::SystemFailure) << c.what;
      EXPECT_EQ(reply.result.key, "RFC_ERROR_SYSTEM_FAILURE") << c.what;
      // The suffix is enough here, as the parameter in question may be the import or the export.
      EXPECT_NE(reply.result.message.find(c.suffix), std::string::npos) << c.what << ": " << reply.result.message;
      EXPECT_TRUE(reply.result.exports.empty()) << c.what;
    } else {
      ASSERT_EQ(reply.result.status, CallStatus::Ok) << c.what << ": " << reply.result.message;
      EXPECT_EQ(out(reply, std::string("E_") + c.suffix), c.expected) << c.what;
    }
  }
}

TEST_F(ApplicationTest, EchoesAStructureAndReadsItsFields) {
  const std::string record = all_record();
  Request r("Z_ECHO_STRUCT");
  r.in("I_STRUCT", TYPE_STRUCTURE, record).want("E_STRUCT", TYPE_STRUCTURE, AllOffsets::LENGTH);
  r.want("E_SUMMARY", TYPE_CHAR, 80);
  Reply reply = call(r);
  ASSERT_EQ(reply.result.status, CallStatus::Ok) << reply.result.message;
  EXPECT_EQ(out(reply, "E_STRUCT"), record);
  EXPECT_EQ(out(reply, "E_SUMMARY"), pad("CHAR=ABC INT=-7 NUM=42 PACKED=-1.50", 80));

  // A caller whose record ends before PACKED: the fields it lacks are initial.
  Request shorter("Z_ECHO_STRUCT");
  // Sends bytes 0 to 39 only, so PACKED, RAW and INT1 are missing. The reply is asked for in 64
  // bytes, 8 more than the structure has, to cover both mismatches in one call.
  shorter.in("I_STRUCT", TYPE_STRUCTURE, record.substr(0, AllOffsets::PACKED));
  shorter.want("E_STRUCT", TYPE_STRUCTURE, 64).want("E_SUMMARY", TYPE_CHAR, 80);
  Reply s = call(shorter);
  ASSERT_EQ(s.result.status, CallStatus::Ok) << s.result.message;
  std::string echoed = out(s, "E_STRUCT");
  ASSERT_EQ(echoed.size(), 64u);
  EXPECT_EQ(echoed.substr(0, AllOffsets::PACKED), record.substr(0, AllOffsets::PACKED));
  // The missing PACKED comes back as a valid zero of 5 bytes, which is why the summary can print
  // 0.00.
  EXPECT_EQ(echoed.substr(AllOffsets::PACKED, 5), packed("0", 5, 2));
  // Bytes 45 to 63 cover RAW, INT1, the end of the record and the 8 bytes beyond it; all of them
  // are zero.
  EXPECT_EQ(echoed.substr(AllOffsets::RAW), std::string(64 - AllOffsets::RAW, '\0'));
  EXPECT_EQ(out(s, "E_SUMMARY"), pad("CHAR=ABC INT=-7 NUM=42 PACKED=0.00", 80));
}

TEST_F(ApplicationTest, TransformsTablesInTheCallersRowLength) {
  // ZTVX_ITEM: NAME C20 at 0, QTY I at 20, PRICE P7.2 at 24, 32 bytes.
  auto item = [](const std::string &name, std::int32_t qty, const std::string &price) {
    return pad(name, 20) + native(qty) + packed(price, 7, 2) + std::string(1, '\0');
  };
  const std::vector<std::string> items = {item("BOLT", 3, "0.25"), item("NUT", -4, "1.00")};
  // 32 is the structure's own length, 24 ends before PRICE, and 40 has 8 bytes that belong to no
  // field.
  for (std::uint32_t row_length : {32u, 24u, 40u}) {
    SCOPED_TRACE("row length " + std::to_string(row_length));
    std::vector<std::string> sent;
    // At 40 the extra bytes are filled with 0x5a and not with zero, so the check for zeros below
    // can tell fresh bytes from ones handed back.
    for (const auto &i : items) sent.push_back(pad(i, row_length, '\x5a'));
    Request r("Z_TABLE_TRANSFORM");
    r.in("I_FACTOR", TYPE_INT, native<std::int32_t>(10)).want("E_COUNT", TYPE_INT, 4);
    // T_LINES already has a row, so a module that added to the table instead of replacing it would
    // return three rows, not two.
    r.table("T_ITEMS", row_length, sent).table("T_LINES", 30, {"000009old line"});
    Reply reply = call(r);
    ASSERT_EQ(reply.result.status, CallStatus::Ok) << reply.result.message;
    EXPECT_EQ(int_at(out(reply, "E_COUNT"), 0), 2);

    const Table *t = table_of(reply, "T_ITEMS");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->row_length, row_length);
    ASSERT_EQ(t->rows, 2u);
    std::string first = row(*t, 0), second = row(*t, 1);
    EXPECT_EQ(first.substr(0, 20), pad("BOLT", 20));
    // The factor is 10: 3 becomes 30 and -4 becomes -40.
    EXPECT_EQ(int_at(first, 20), 30);
    EXPECT_EQ(int_at(second, 20), -40);
    // PRICE covers bytes 24 to 30, so a row needs at least 31 bytes to hold it; the rows of 24 are
    // left out here.
    if (row_length >= 31) {
      EXPECT_EQ(unpacked(first.substr(24, 7), 2), "0.25");
    }
    if (row_length > 32) {
      EXPECT_EQ(first.substr(32), std::string(row_length - 32, '\0'));
    }

    // The old line is replaced by one line per item, cut to the caller's 30 bytes.
    const Table *lines = table_of(reply, "T_LINES");
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->rows, 2u);
    // A line is a six-digit row number, the name without its trailing blanks, and the new
    // quantity, so the number shows the order of the items.
    EXPECT_EQ(row(*lines, 0), pad("000001BOLT x 30", 30));
    EXPECT_EQ(row(*lines, 1), pad("000002NUT x -40", 30));
  }
}

TEST_F(ApplicationTest, TablesTheCallerDidNotSendAreNotReturned) {
  Request r("Z_TABLE_TRANSFORM");
  // Sends neither T_LINES nor a request for E_COUNT, and both must stay out of the reply. The row
  // has only name and quantity; table() fills it with zeros to 32 bytes.
  r.in("I_FACTOR", TYPE_INT, native<std::int32_t>(2)).table("T_ITEMS", 32, {pad("A", 20) + native<std::int32_t>(1)});
  Reply reply = call(r);
  ASSERT_EQ(reply.result.status, CallStatus::Ok) << reply.result.message;
  ASSERT_EQ(reply.result.tables.size(), 1u);
  EXPECT_EQ(reply.result.tables[0].name, "T_ITEMS");
  EXPECT_TRUE(reply.result.exports.empty());
}

TEST_F(ApplicationTest, AQuantityThatOverflowsIsASystemFailure) {
  Request r("Z_TABLE_TRANSFORM");
  // Twice INT32_MAX is 4294967294, more than a signed 32-bit quantity can hold. The call has to
  // fail and name the row, counted from 1, and not return a wrapped number.
  r.in("I_FACTOR", TYPE_INT, native<std::int32_t>(2)).table("T_ITEMS", 32, {pad("BIG", 20) + native(INT32_MAX)});
  Reply reply = call(r);
  EXPECT_EQ(reply.result.status, CallStatus::SystemFailure);
  EXPECT_NE(reply.result.message.find("T_ITEMS row 1"), std::string::npos) << reply.result.message;
  EXPECT_TRUE(reply.result.tables.empty());
}

TEST_F(ApplicationTest, ExceptionsFailuresAndUnknownNames) {
  struct Case {
    // The request is added first and completed through cases.back(), since its parameters are put
    // in by method calls.
    Request request;
    CallStatus status;
    std::string key, message;
  };
  std::vector<Case> cases;
  cases.push_back({Request("Z_RAISE"), CallStatus::Ok, "", ""});
  // A blank exception name raises nothing, so the module ends normally.
  cases.back().request.in("I_EXCEPTION", TYPE_CHAR, pad("", 30));
  // A raised exception has its own name as the key, while the system failures below share one
  // fixed key and differ in their message.
  cases.push_back({Request("Z_RAISE"), CallStatus::Exception, "NOT_FOUND", "raised on request"});
  cases.back().request.in("I_EXCEPTION", TYPE_CHAR, pad("NOT_FOUND", 30)).want("E_RESULT", TYPE_CHAR, 30);
  cases.push_back({Request("Z_SYSTEM_FAILURE"), CallStatus::SystemFailure, "RFC_ERROR_SYSTEM_FAILURE",
                   "Z_SYSTEM_FAILURE ends every call in a system failure; nothing was changed"});
  cases.push_back({Request("Z_NOPE"), CallStatus::SystemFailure, "RFC_ERROR_SYSTEM_FAILURE",
                   "Function module \"Z_NOPE\" not found"});
  // Names are compared as they are written: the lower-case spelling is another, unknown module.
  cases.push_back({Request("z_raise"), CallStatus::SystemFailure, "RFC_ERROR_SYSTEM_FAILURE",
                   "Function module \"z_raise\" not found"});
  cases.push_back({Request("Z_RAISE"), CallStatus::SystemFailure, "RFC_ERROR_SYSTEM_FAILURE",
                   "Function module \"Z_RAISE\" has no import parameter \"I_BOGUS\""});
  cases.back().request.in("I_BOGUS", TYPE_CHAR, "x");
  cases.push_back({Request("Z_RAISE"), CallStatus::SystemFailure, "RFC_ERROR_SYSTEM_FAILURE",
                   "Function module \"Z_RAISE\" has no import parameter \"E_RESULT\""});
  // E_RESULT exists but is an export. Sent as an import it gets the same message as a name that
  // does not exist.
  cases.back().request.in("E_RESULT", TYPE_CHAR, "x");
  cases.push_back({Request("Z_RAISE"), CallStatus::SystemFailure, "RFC_ERROR_SYSTEM_FAILURE",
                   "Function module \"Z_RAISE\" has no export parameter \"E_BOGUS\""});
  cases.back().request.want("E_BOGUS", TYPE_CHAR, 4);
  cases.push_back({Request("Z_RAISE"), CallStatus::SystemFailure, "RFC_ERROR_SYSTEM_FAILURE",
                   "Function module \"Z_RAISE\" has no table parameter \"T_BOGUS\""});
  cases.back().request.table("T_BOGUS", 4, {});
  for (auto &c : cases) {
    Reply reply = call(c.request);
    SCOPED_TRACE(c.request.q.function + ": " + reply.result.message);
    EXPECT_EQ(reply.result.status, c.status);
    EXPECT_EQ(reply.result.key, c.key);
    EXPECT_EQ(reply.result.message, c.message);
    if (c.status != CallStatus::Ok) {
      EXPECT_TRUE(reply.result.exports.empty());
    }
  }
  Request none("Z_RAISE");
  none.want("E_RESULT", TYPE_CHAR, 30);
  EXPECT_EQ(out(call(none), "E_RESULT"), pad("NO EXCEPTION", 30));
}

TEST_F(ApplicationTest, GeneratesNumberedRows) {
  Request r("Z_GENERATE_ROWS");
  r.in("I_ROWS", TYPE_INT, native<std::int32_t>(1000)).want("E_COUNT", TYPE_INT, 4).table("T_ROWS", 100, {});
  Reply reply = call(r);
  ASSERT_EQ(reply.result.status, CallStatus::Ok) << reply.result.message;
  EXPECT_EQ(int_at(out(reply, "E_COUNT"), 0), 1000);
  const Table *t = table_of(reply, "T_ROWS");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->rows, 1000u);
  EXPECT_EQ(row(*t, 0), pad("ROW 0000000001", 100));
  EXPECT_EQ(row(*t, 999), pad("ROW 0000001000", 100));
  // Rows made as they are sent come in any stretch, and in the caller's length.
  Reply streamed = app_.call(r.q);
  ASSERT_EQ(streamed.producers.size(), 1u);
  std::string some(3 * 100, '\0');
  // The arguments are the index of the first row, counted from 0, the number of rows and the
  // buffer. Index 997 therefore gives the row numbered 998, and the buffer needs 3 * 100 bytes.
  streamed.producers[0](997, 3, &some[0]);
  EXPECT_EQ(some, pad("ROW 0000000998", 100) + pad("ROW 0000000999", 100) + pad("ROW 0000001000", 100));
  Request narrow("Z_GENERATE_ROWS");
  narrow.in("I_ROWS", TYPE_INT, native<std::int32_t>(12)).table("T_ROWS", 20, {});
  Reply n = call(narrow);
  const Table *nt = table_of(n, "T_ROWS");
  ASSERT_NE(nt, nullptr);
  ASSERT_EQ(nt->row_length, 20u);
  EXPECT_EQ(row(*nt, 11), pad("ROW 0000000012", 20));

  // Without the table only the count comes back; a negative count is none.
  Request count_only("Z_GENERATE_ROWS");
  // The count that comes back is what was generated, 0, not the -5 that was asked for.
  count_only.in("I_ROWS", TYPE_INT, native<std::int32_t>(-5)).want("E_COUNT", TYPE_INT, 4);
  Reply c = call(count_only);
  EXPECT_EQ(int_at(out(c, "E_COUNT"), 0), 0);
  EXPECT_TRUE(c.result.tables.empty());
}

TEST_F(ApplicationTest, AnAnswerTooLargeForOneFrameIsRefusedClearly) {
  // 64 * 1024 is 65536 bytes, while 1000 rows of 100 bytes take 100000. The limit belongs to this
  // test's Application and does not reach other tests.
  app_.set_result_limit(64 * 1024);
  Request r("Z_GENERATE_ROWS");
  r.in("I_ROWS", TYPE_INT, native<std::int32_t>(1000)).table("T_ROWS", 100, {});
  Reply reply = call(r);
  EXPECT_EQ(reply.result.status, CallStatus::SystemFailure);
  EXPECT_NE(reply.result.message.find("ask for fewer rows"), std::string::npos) << reply.result.message;
  // Any module's answer is measured, not only the generator's.
  std::vector<std::string> rows(3000, pad("X", 20) + native<std::int32_t>(1));
  Request big("Z_TABLE_TRANSFORM");
  big.in("I_FACTOR", TYPE_INT, native<std::int32_t>(1)).table("T_ITEMS", 32, rows);
  Reply b = call(big);
  EXPECT_EQ(b.result.status, CallStatus::SystemFailure);
  EXPECT_TRUE(b.result.tables.empty());
}

TEST_F(ApplicationTest, SizesThatOnlyTheCallerClaimsAllocateNothing) {
  // Export buffers of nearly 4 GiB each, and a table of a million one-byte
  // rows that would take the structure's row length each: refused up front.
  Request huge("Z_ECHO_SCALARS");
  // Each length is 4026531840 bytes. The request itself is tiny, and two such lengths do not add
  // up within 32 bits, so the total has to be refused before a buffer is made.
  huge.want("E_CHAR", TYPE_CHAR, 0xF0000000u).want("E_RAW", TYPE_RAW, 0xF0000000u);
  Reply h = call(huge);
  EXPECT_EQ(h.result.status, CallStatus::SystemFailure);
  EXPECT_NE(h.result.message.find("more than one answer may carry"), std::string::npos) << h.result.message;
  // As sent, a million rows of one byte stay below this limit of 1048576. At the structure's 32
  // bytes a row they would take 32000000, so the failure comes from the size after widening.
  app_.set_result_limit(1u << 20);
  Request rows("Z_TABLE_TRANSFORM");
  rows.in("I_FACTOR", TYPE_INT, native<std::int32_t>(1)).table("T_ITEMS", 1, std::vector<std::string>(1000000, "x"));
  EXPECT_EQ(call(rows).result.status, CallStatus::SystemFailure);
}

TEST_F(ApplicationTest, ASleepingModuleEndsWhenThePartnerStops) {
  Request zero("Z_SLEEP");
  zero.in("I_SECONDS", TYPE_INT, native<std::int32_t>(0)).want("E_SLEPT", TYPE_INT, 4);
  Reply z = call(zero);
  ASSERT_EQ(z.result.status, CallStatus::Ok);
  EXPECT_EQ(int_at(out(z, "E_SLEPT"), 0), 0);

  Request r("Z_SLEEP");
  r.in("I_SECONDS", TYPE_INT, native<std::int32_t>(600));
  // Needs a thread of its own, because cancel() has to come from outside while the call is still
  // running. The call refers to r, which is declared before the future and so outlives it.
  auto running = std::async(std::launch::async, [&] { return app_.call(r.q); });
  // Still running after this wait means the module really sleeps, so the answer after cancel() can
  // be put down to the cancelling.
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  app_.cancel();
  // Guards the test against hanging; a working cancel answers at once.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  Reply reply = running.get();
  EXPECT_EQ(reply.result.status, CallStatus::SystemFailure);
  EXPECT_NE(reply.result.message.find("shutting down"), std::string::npos);
}

TEST(Repository, ShippedStructuresFollowTheClientsLayout) {
  partner::Repository repo;
  wire::Status loaded = repo.load_file(partner::default_repository_file());
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  for (const auto &entry : repo.structures()) {
    const partner::Layout &layout = entry.second.layout;
    // Follows the fields in order and works out where each must start: the end of the one before,
    // moved up to the next offset its type allows.
    std::uint32_t position = 0;
    for (const auto &f : layout.fields) {
      position = partner::aligned_offset(f.letter, position);
      EXPECT_EQ(f.offset, position) << entry.first << "-" << f.name;
      position += f.length;
    }
    EXPECT_EQ(layout.length, partner::record_length(layout.fields)) << entry.first;
  }
  // Every module of the partner has an interface, and the other way round.
  for (const char *name : {"RFC_PING", "Z_ECHO_SCALARS", "Z_ECHO_STRUCT", "Z_TABLE_TRANSFORM", "Z_RAISE",
                           "Z_SYSTEM_FAILURE", "Z_SLEEP", "Z_GENERATE_ROWS", "Z_TRFC_LOG", "Z_TRFC_COUNT"})
    EXPECT_NE(repo.function(name), nullptr) << name;
  // Matches the number of names in the list above. Together the two checks show that the
  // repository has these modules and no others, so a new module has to be added in both places.
  EXPECT_EQ(repo.functions().size(), 10u);
  const partner::Layout &all = repo.structure("ZTVX_ALL")->layout;
  EXPECT_EQ(all.find("FLOAT")->offset, 24u);
  EXPECT_EQ(all.find("INT2")->offset, 38u);
  EXPECT_EQ(all.length, 56u);
}

TEST(Repository, RefusesLayoutsAndTypesThatCannotBeRight) {
  // Wraps the fields in a file with the single structure S. extra goes in front of the field list,
  // for keys of the structure itself such as its length.
  auto structure = [](const std::string &fields, const std::string &extra = "") {
    return R"({"structures": [{"name": "S")" + extra + R"(, "fields": [)" + fields + R"(]}], "functions": []})";
  };
  struct Case {
    std::string json, error;
  };
  // Each text breaks one rule. In the first, A covers bytes 0 to 3 and B, an integer of 4 bytes at
  // offset 2, covers 2 to 5. Two packed bytes hold 3 digits, so 4 decimals cannot fit, and
  // "position" counts from 1, so the first field cannot be at 2.
  const std::vector<Case> cases = {
      {structure(R"({"name": "A", "type": "C", "length": 4, "offset": 0},
                    {"name": "B", "type": "I", "offset": 2})"),
       "structure S field B (offsets 2 to 5) overlaps field A (offsets 0 to 3)"},
      {structure(R"({"name": "A", "type": "C", "length": 10})", R"(, "length": 8)"),
       "structure S: its fields end at byte 10, beyond the record length 8"},
      {structure(R"({"name": "A", "type": "Q", "length": 1})"), "structure S field A: unknown type \"Q\""},
      {structure(R"({"name": "A", "type": "P", "length": 2, "decimals": 4})"),
       "structure S field A: 4 decimals do not fit a packed field of 2 bytes"},
      {structure(R"({"name": "A", "type": "I", "length": 8})"), "structure S field A: type I is 4 bytes long, not 8"},
      {structure(R"({"name": "A", "type": "C"})"), "structure S field A: type C needs a length"},
      {structure(R"({"name": "A", "type": "C", "length": 1, "position": 2})"),
       "structure S field A: position 2 should be 1"},
      {structure(""), "structure S: a structure needs at least one field"},
      {R"({"functions": [{"name": "F", "parameters": [{"name": "P", "class": "T", "structure": "NONE"}]}]})",
       "function F parameter P: unknown structure NONE"},
      {R"({"functions": [{"name": "F", "parameters": [{"name": "P", "class": "I", "type": "N", "length": 2,
           "default": "123"}]}]})",
       "function F parameter P: default \"123\" does not fit the field"},
      {R"({"functions": [{"name": "F", "parameters": [{"name": "P", "class": "X", "type": "C", "length": 1}]}]})",
       "function F parameter P: class must be I, E or T"},
      {R"({"functions": [{"name": "F"}, {"name": "F"}]})", "function F is described twice"},
      {"{not json", ""},
  };
  for (const auto &c : cases) {
    partner::Repository repo;
    wire::Status loaded = repo.load_text(c.json);
    EXPECT_FALSE(loaded.ok()) << c.json;
    EXPECT_FALSE(loaded.text().empty());
    // The text that is not JSON has no expected wording, since that depends on the parser; it only
    // has to give some message.
    if (!c.error.empty()) {
      EXPECT_NE(loaded.text().find(c.error), std::string::npos) << loaded.text();
    }
    // A refused text leaves no function behind, not even the first F where the second one is the
    // mistake.
    EXPECT_TRUE(repo.functions().empty());
  }
  // Offsets left out are placed by the client's rule.
  partner::Repository repo;
  wire::Status loaded =
      repo.load_text(structure(R"({"name": "A", "type": "C", "length": 3}, {"name": "B", "type": "F"})"));
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  // A ends at byte 3 and an F starts on a multiple of 8, so B is at 8 and the record ends at 16.
  EXPECT_EQ(repo.structure("S")->layout.fields[1].offset, 8u);
  EXPECT_EQ(repo.structure("S")->layout.length, 16u);
}

// Over a socket: a Call frame gets its CallReply, a Call that does not
// decode ends only its own connection.
TEST(PartnerCalls, CallFramesAreAnsweredAndMalformedOnesCloseTheirConnection) {
  // Returns 0 the first time and 1 when the library is ready already, so both are fine. It has to
  // come before hash_password.
  ASSERT_GE(sodium_init(), 0);
  std::string users = "/tmp/partner-app-users-" + std::to_string(::getpid()) + ".json";
  std::ofstream(users) << "{\"users\": [{\"user\": \"TESTER\", \"client\": \"001\", \"password_hash\": \""
                       << partner::hash_password("secret") << "\"}]}";
  partner::Config config;
  config.users_file = users;
  partner::Server server(config);
  // Started before the thread exists, so a failure to start ends the test here and the port can be
  // asked for afterwards.
  wire::Status started = server.start();
  ASSERT_TRUE(started.ok()) << started.text();
  std::thread thread([&] { server.run(); });

  // Connects and logs on, and is true only if LogonOk comes back. The name is sent as "tester"
  // although the users file has "TESTER", so the logon also shows that its case does not matter.
  auto open = [&](Stream &s) {
    if (!s.connect("127.0.0.1", std::to_string(server.port()), 2000).ok()) return false;
    Writer w;
    w.fields({{"USER", "tester"}, {"CLIENT", "001"}, {"PASSWD", "secret"}});
    Frame f;
    return s.send(Msg::Logon, w.data(), 2000) == IoStatus::Ok && s.receive(f, 5000) == IoStatus::Ok &&
           f.type == Msg::LogonOk;
  };
  // Two connections, so that the one sent a broken frame can be compared with one that must not
  // notice it.
  Stream good, bad;
  ASSERT_TRUE(open(good));
  ASSERT_TRUE(open(bad));

  Request r("Z_ECHO_SCALARS");
  r.in("I_CHAR", TYPE_CHAR, "over wire ").want("E_CHAR", TYPE_CHAR, 10).want("E_OPTIONAL", TYPE_CHAR, 10);
  ASSERT_EQ(good.send(Msg::Call, encode(r.q), 2000), IoStatus::Ok);
  Frame f;
  ASSERT_EQ(good.receive(f, 5000), IoStatus::Ok);
  ASSERT_EQ(f.type, Msg::CallReply);
  CallResult result;
  ASSERT_TRUE(decode(f.payload, result));
  EXPECT_EQ(result.status, CallStatus::Ok) << result.message;
  ASSERT_EQ(result.exports.size(), 2u);
  EXPECT_EQ(result.exports[0].value.str(), "over wire ");
  EXPECT_EQ(result.exports[1].value.str(), "DEFAULT   ");

  std::string broken = encode(r.q);
  // Without its last 3 bytes the payload no longer decodes, while the frame around it is still
  // well formed, so the error arises in the Call itself.
  broken.resize(broken.size() - 3);
  ASSERT_EQ(bad.send(Msg::Call, broken, 2000), IoStatus::Ok);
  ASSERT_EQ(bad.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::Failure);
  // A Reader moves on with each value, so the group, the key and the message must be read in this
  // order.
  Reader failure(f.payload);
  EXPECT_EQ(failure.i32(), wire::GROUP_PROTOCOL);
  EXPECT_EQ(failure.str(), "RFC_ERROR_PROTOCOL");
  EXPECT_EQ(failure.str(), "malformed Call frame");
  // The Failure frame arrives first and the connection ends after it, so the client learns the
  // reason.
  EXPECT_EQ(bad.receive(f, 5000), IoStatus::Closed);

  // The other connection still calls, and TIDs come over it too.
  ASSERT_EQ(good.send(Msg::CreateTid, "", 2000), IoStatus::Ok);
  ASSERT_EQ(good.receive(f, 5000), IoStatus::Ok);
  ASSERT_EQ(f.type, Msg::TidReply);
  Reader tid(f.payload);
  EXPECT_EQ(tid.str().size(), 24u);
  ASSERT_EQ(good.send(Msg::Call, encode(r.q), 2000), IoStatus::Ok);
  ASSERT_EQ(good.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::CallReply);

  // stop() makes run() return; only then can the thread be joined, and that must happen before the
  // server it uses is destroyed.
  server.stop();
  thread.join();
  std::remove(users.c_str());
}
