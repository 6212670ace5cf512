// The discovery modules' answers, in the row layouts of each profile's clients.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <fstream>
#include <list>
#include <string>

#include <unistd.h>

#include "partner/application.h"
#include "partner/config.h"
#include "partner/discovery_modules.h"

using namespace wire;
using partner::Reply;

namespace {

// Calls the discovery modules in process through Application::call and compares their answers at
// fixed byte offsets. A test first picks a profile, since that decides the row layout; call() then
// builds the request with an empty table of a given row length, and rows() cuts the returned table
// into one string per row for the checks. The last test stands outside the fixture because it
// opens its application with a structure file that it writes itself.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// Copies the bytes because the integer may sit at an address not aligned for a direct read. The
// value is read in the host's byte order, and four bytes must exist from the given offset on.
std::int32_t int_at(const std::string &r, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, r.data() + at, sizeof v);
  return v;
}

class DiscoveryModules : public ::testing::Test {
 protected:
  void SetUp() override {
    wire::Status opened = app_.open("", "");
    ASSERT_TRUE(opened.ok()) << opened.text();
  }
  void profile(const char *name) {
    partner::Profile p;
    ASSERT_TRUE(partner::find_profile(name, p));
    app_.set_profile(p);
  }
  // A call as a client sends it: imports as blank-padded texts.
  Reply call(const std::string &function, const std::vector<std::pair<std::string, std::string>> &imports,
             const std::vector<std::pair<std::string, std::uint32_t>> &exports, const std::string &table,
             std::uint32_t row_length) {
    CallRequest q;
    q.function = function;
    // The parameters below are built from pointers into keep_. A list does not move its elements
    // as it grows, so earlier pointers stay good while later imports are added; in a vector, a
    // short string's characters could move with it. Clearing ends the life of the previous call's
    // import texts.
    keep_.clear();
    for (const auto &i : imports) {
      keep_.push_back(i.second);
      q.imports.push_back(Param{i.first, TYPE_CHAR, static_cast<std::uint32_t>(i.second.size()),
                                Bytes{keep_.back().data(), keep_.back().size()}});
    }
    for (const auto &e : exports) q.exports.push_back(Param{e.first, TYPE_CHAR, e.second, Bytes{}});
    q.tables.push_back(Table{table, row_length, 0, Bytes{}});
    return app_.call(q);
  }
  static std::vector<std::string> rows(const Reply &r) {
    std::vector<std::string> out;
    const Table &t = r.result.tables.at(0);
    // Row i starts at i * row_length, widened first so that the product is not computed in 32
    // bits. Each string is a copy and stays usable after the reply is replaced.
    for (std::uint32_t i = 0; i < t.rows; ++i) out.emplace_back(t.data.data + std::size_t(i) * t.row_length, t.row_length);
    return out;
  }
  partner::Application app_;
  std::list<std::string> keep_;
};

TEST_F(DiscoveryModules, SystemInfoIsA200CharacterRecordPerProfile) {
  struct Case {
    const char *profile, *chartype, *release;
  } cases[] = {{"31I", "1100", "31I "}, {"46C", "1100", "46C "}, {"unicode", "4103", "700 "}};
  for (const Case &c : cases) {
    profile(c.profile);
    CallRequest q;
    q.function = "RFC_SYSTEM_INFO";
    q.exports.push_back(Param{"RFCSI_EXPORT", TYPE_STRUCTURE, 200, Bytes{}});
    Reply r = app_.call(q);
    ASSERT_EQ(r.result.status, CallStatus::Ok) << r.result.message;
    std::string si = r.result.exports.at(0).value.str();
    ASSERT_EQ(si.size(), 200u);
    // The checks cover the record from offset 3 to its end: 4 characters at 3, 104 blanks from 7,
    // the release in 4 characters at 111 and 85 blanks from 115, which makes 200.
    EXPECT_EQ(si.substr(3, 4), c.chartype);
    EXPECT_EQ(si.substr(111, 4), c.release);
    EXPECT_EQ(si.substr(7, 104), std::string(104, ' '));
    EXPECT_EQ(si.substr(115), std::string(85, ' '));
  }
  profile("noinfo");
  CallRequest q;
  q.function = "RFC_SYSTEM_INFO";
  EXPECT_EQ(app_.call(q).result.status, CallStatus::SystemFailure);
}

TEST_F(DiscoveryModules, ParameterRowsFollowTheReleaseAndUnicodeLengths) {
  // Z_ECHO_SCALARS row 1 is I_CHAR (C 10); row 11 is I_OPTIONAL with its default.
  struct Case {
    const char *profile, *none_unicode;
    std::uint32_t row, w;
    bool optional;
    const char *char_length;
  } cases[] = {{"31I", nullptr, 176, 10, false, "000010"}, {"45B", nullptr, 216, 30, false, "000010"},
               {"46C", nullptr, 216, 30, true, "000010"},  {"unicode", "X", 216, 30, true, "000010"},
               {"unicode", " ", 216, 30, true, "000020"}};
  for (const Case &c : cases) {
    profile(c.profile);
    std::vector<std::pair<std::string, std::string>> in = {{"FUNCNAME", pad("Z_ECHO_SCALARS", 30)}};
    // A null leaves the import out of the call altogether, while a blank is sent as a value. In
    // the unicode profile X gives I_CHAR the length 10, and a blank gives 20, two bytes per
    // character.
    if (c.none_unicode) in.push_back({"NONE_UNICODE_LENGTH", c.none_unicode});
    Reply r = call("RFC_GET_FUNCTION_INTERFACE_P", in, {}, "PARAMS_P", c.row);
    ASSERT_EQ(r.result.status, CallStatus::Ok) << c.profile << ": " << r.result.message;
    std::vector<std::string> got = rows(r);
    ASSERT_EQ(got.size(), 22u);
    // w is the width of each of the two name columns that follow the class and the parameter name.
    // With 10, the type is at 1 + 30 + 20 = 51 and the numbers start at 52; with 30, they are at
    // 91 and 92.
    const std::size_t exid = 1 + 30 + 2 * c.w, number = exid + 1;
    EXPECT_EQ(got[0].substr(0, exid + 1), pad("II_CHAR", 1 + 30 + 2 * c.w) + "C") << c.profile;
    // The 22 characters are a position of 4 digits and three numbers of 6 digits, the middle one
    // being the length.
    EXPECT_EQ(got[0].substr(number, 22), "0001000000" + std::string(c.char_length) + "000000") << c.profile;
    EXPECT_EQ(got[10].substr(number + 22, 21), pad("DEFAULT", 21));
    // Past the numbers come 21 characters of default and 79 more, so the flag is at 52 + 122 = 174
    // of 176 bytes, or at 92 + 122 = 214 of 216. For the releases without the flag this byte has
    // to be zero, not blank.
    EXPECT_EQ(got[10][number + 22 + 21 + 79], c.optional ? 'X' : '\0') << c.profile;
  }
  // Rows laid out for another release are refused, not misread.
  profile("31I");
  Reply r = call("RFC_GET_FUNCTION_INTERFACE_P", {{"FUNCNAME", "Z_RAISE"}}, {}, "PARAMS_P", 216);
  EXPECT_EQ(r.result.status, CallStatus::SystemFailure);
  EXPECT_EQ(r.result.message,
            "RFC_GET_FUNCTION_INTERFACE_P: rows of PARAMS_P are 176 bytes for release 31I, the caller sent 216");
}

TEST_F(DiscoveryModules, StructuresAndExceptionsInParameterRows) {
  profile("700");
  Reply r = call("RFC_GET_FUNCTION_INTERFACE_P", {{"FUNCNAME", "Z_RAISE"}}, {}, "PARAMS_P", 216);
  ASSERT_EQ(r.result.status, CallStatus::Ok) << r.result.message;
  std::vector<std::string> got = rows(r);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2].substr(0, 31), pad("XNOT_FOUND", 31));  // exceptions: class X, no type
  // With name columns of 30 the type is at 1 + 30 + 60 = 91.
  EXPECT_EQ(got[2][91], ' ');

  r = call("RFC_GET_FUNCTION_INTERFACE_P", {{"FUNCNAME", "Z_TABLE_TRANSFORM"}}, {}, "PARAMS_P", 216);
  got = rows(r);
  ASSERT_EQ(got.size(), 4u);
  // The 60 characters span both name columns: the structure name fills the first and the second
  // stays blank, as does the type after them.
  EXPECT_EQ(got[1].substr(0, 92), pad("TT_ITEMS", 31) + pad("ZTVX_ITEM", 60) + " ");
  // The length follows the 4-digit position and the first 6-digit number: 92 + 4 + 6 = 102.
  EXPECT_EQ(got[1].substr(102, 6), "000032");

  r = call("RFC_GET_FUNCTION_INTERFACE_P", {{"FUNCNAME", "Z_ECHO_STRUCT"}}, {}, "PARAMS_P", 216);
  EXPECT_EQ(rows(r)[0][91], 'u');

  r = call("RFC_GET_FUNCTION_INTERFACE_P", {{"FUNCNAME", "Z_NOPE"}}, {}, "PARAMS_P", 216);
  // An unknown name is an exception with a key, whereas a wrong row length is a system failure.
  EXPECT_EQ(r.result.status, CallStatus::Exception);
  EXPECT_EQ(r.result.key, "FU_NOT_FOUND");
  EXPECT_EQ(r.result.message, "Function module Z_NOPE not found");
  for (const char *fn : {"RFC_GET_STRUCTURE_DEFINITION_P", "RFC_GET_UNICODE_STRUCTURE"}) {
    // The rows are announced as 0 bytes long, and the unknown name must still be what the call
    // reports.
    r = call(fn, {{"TABNAME", "ZNOPE"}}, {}, "FIELDS", 0);
    EXPECT_EQ(r.result.key, "NOT_FOUND") << fn;
    EXPECT_EQ(r.result.message, "Structure ZNOPE not found");
  }
}

TEST_F(DiscoveryModules, StructureDefinitionRowsAreRightAlignedNumbers) {
  profile("31I");
  Reply r = call("RFC_GET_STRUCTURE_DEFINITION_P", {{"TABNAME", "ZTVX_LINE"}}, {{"TABLENGTH", 6}}, "FIELDS", 48);
  ASSERT_EQ(r.result.status, CallStatus::Ok) << r.result.message;
  // The last field ends at 6 + 40 = 46, and the expected length is that end rounded up to a
  // multiple of 8.
  EXPECT_EQ(r.result.exports.at(0).value.str(), "000048");
  std::vector<std::string> got = rows(r);
  ASSERT_EQ(got.size(), 2u);
  // The columns are table 10, field 10, position 4, then offset, length and decimals of 6 each and
  // a type of 1, which makes 43 characters of the 48-byte row.
  EXPECT_EQ(got[1].substr(0, 43), "ZTVX_LINE TEXT      0002000006000040000000C");
}

TEST_F(DiscoveryModules, UnicodeStructureInOneTwoAndFourBytesPerCharacter) {
  profile("unicode");
  // The two names take 60 bytes, POSITION is at 60 and the type at 64; three bytes of gap bring
  // the seven integers to 68, and they end at 96.
  const std::uint32_t row = 96;  // C30 C30 I C1 I*7, I aligned to 4
  Reply r = call("RFC_GET_UNICODE_STRUCTURE", {{"TABNAME", "ZTVX_ALL"}},
                 {{"B1_TABLENGTH", 4}, {"B2_TABLENGTH", 4}, {"B4_TABLENGTH", 4}, {"UUID", 16}}, "FIELDS", row);
  ASSERT_EQ(r.result.status, CallStatus::Ok) << r.result.message;
  // The fields end at 49, 69 and 111 in the three widths, and each total is rounded up to a
  // multiple of 8: 56, 72 and 112.
  EXPECT_EQ(int_at(r.result.exports[0].value.str(), 0), 56);
  EXPECT_EQ(int_at(r.result.exports[1].value.str(), 0), 72);
  EXPECT_EQ(int_at(r.result.exports[2].value.str(), 0), 112);
  std::vector<std::string> got = rows(r);
  ASSERT_EQ(got.size(), 10u);
  // field: offset, length in B1, B2, B4 (CHAR C3 INT I DATE D TIME T FLOAT F NUM N5 INT2 s PACKED P5 RAW X3 INT1 b)
  const int want[10][6] = {{0, 3, 0, 6, 0, 12},      {4, 4, 8, 4, 12, 4},     {8, 8, 12, 16, 16, 32},
                           {16, 6, 28, 12, 48, 24},  {24, 8, 40, 8, 72, 8},   {32, 5, 48, 10, 80, 20},
                           {38, 2, 58, 2, 100, 2},   {40, 5, 60, 5, 102, 5},  {45, 3, 65, 3, 107, 3},
                           {48, 1, 68, 1, 110, 1}};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(int_at(got[i], 60), i + 1);  // POSITION
    // Columns come in pairs of offset and length for one, two and four bytes per character. Only
    // character fields grow, and numbers keep their alignment: TIME ends at 16 + 6 = 22 in the
    // first width, so FLOAT starts at 24.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(int_at(got[i], 72 + 4 * k), want[i][k]) << "field " << i << " column " << k;
  }
  EXPECT_EQ(int_at(got[7], 68), 2);  // PACKED's decimals
  EXPECT_EQ(got[8][64], 'X');

  // Asked to skip them, the two- and four-byte columns stay 0.
  r = call("RFC_GET_UNICODE_STRUCTURE", {{"TABNAME", "ZTVX_ALL"}, {"SKIP_UTF16_INFO", "X"}, {"SKIP_UCS_4_INFO", "X"}},
           {{"B2_TABLENGTH", 4}}, "FIELDS", row);
  EXPECT_EQ(int_at(r.result.exports[0].value.str(), 0), 0);
  // Row 2 is DATE. Its one-byte offset 8 must remain, while the columns at 80 and 92 would hold 12
  // and 32 without the skips.
  EXPECT_EQ(int_at(rows(r)[2], 72), 8);
  EXPECT_EQ(int_at(rows(r)[2], 80), 0);
  EXPECT_EQ(int_at(rows(r)[2], 92), 0);
}

}  // namespace

// Numbers take all the digits of their column or fail the call; one digit
// more would be read as another number.
TEST(DiscoveryNumbers, FillTheirColumnExactlyOrFail) {
  std::string file = "/tmp/partner-discovery-numbers-" + std::to_string(::getpid()) + ".json";
  // The stream is a temporary that closes at the end of this statement, so the text is written out
  // before the application opens the file.
  std::ofstream(file) << R"({"structures": [
      {"name": "ZEXACT", "fields": [{"name": "A", "type": "C", "length": 999990}, {"name": "B", "type": "C", "length": 1}]},
      {"name": "ZOVER", "fields": [{"name": "A", "type": "C", "length": 1000000}, {"name": "B", "type": "C", "length": 1}]}],
    "functions": []})";
  partner::Application app;
  wire::Status opened = app.open(file, "");
  // Removed ahead of the assertion, which would leave the test early and the file behind.
  std::remove(file.c_str());
  ASSERT_TRUE(opened.ok()) << opened.text();
  partner::Profile p;
  ASSERT_TRUE(partner::find_profile("31I", p));
  app.set_profile(p);
  auto define = [&app](const std::string &name) {
    CallRequest q;
    q.function = "RFC_GET_STRUCTURE_DEFINITION_P";
    // Names must not exceed 10 characters, or the unsigned subtraction wraps to a huge count.
    std::string tabname = name + std::string(10 - name.size(), ' ');
    q.imports.push_back(Param{"TABNAME", TYPE_CHAR, 10, Bytes{tabname.data(), tabname.size()}});
    q.exports.push_back(Param{"TABLENGTH", TYPE_CHAR, 6, Bytes{}});
    q.tables.push_back(Table{"FIELDS", 48, 0, Bytes{}});
    return app.call(q);
  };
  Reply r = define("ZEXACT");
  ASSERT_EQ(r.result.status, CallStatus::Ok) << r.result.message;
  // The fields end at 999990 + 1 = 999991, and rounding up to a multiple of 8 gives 999992, which
  // still fits six digits.
  EXPECT_EQ(r.result.exports.at(0).value.str(), "999992");
  const Table &t = r.result.tables.at(0);
  ASSERT_EQ(t.rows, 2u);
  EXPECT_EQ(std::string(t.data.data, 43), "ZEXACT    A         0001000000999990000000C");
  // The second row starts 48 bytes on, and its offset is the full six-digit length of the first
  // field.
  EXPECT_EQ(std::string(t.data.data + 48, 43), "ZEXACT    B         0002999990000001000000C");
  r = define("ZOVER");
  // Here the fields end at 1000001, which rounds up to 1000008 and needs a seventh digit.
  EXPECT_EQ(r.result.status, CallStatus::SystemFailure);
  EXPECT_NE(r.result.message.find("the value 1000008 of  does not fit its 6 digits"), std::string::npos)
      << r.result.message;
}
