// Discovery against a scripted partner: the stand-in for RfcCallReceive
// answers the four query modules with rows laid out as the layer declares them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cal/discovery.h"
#include "cal/tests/support.h"

namespace {

struct Param {
  std::string cls, name, tabname, exid;
  int length = 0, decimals = 0;
  bool optional = false;
};
struct FieldRow {
  std::string name, exid;
  long long offset, length;
};

// Release 46C, no Unicode: PARAMS_P with 30-character names and OPTIONAL.
struct Partner {
  std::string release = "46C", chartype = "1100";
  bool info_fails = false;
  bool silent = false;  // answers every query without writing anything
  std::vector<Param> params;
  std::map<std::string, std::vector<FieldRow>> structures;
  std::string tablength = "0";
  std::vector<std::string> called;
};

void text(char *at, std::size_t n, const std::string &v) {
  std::memset(at, ' ', n);
  std::memcpy(at, v.data(), std::min(n, v.size()));
}
void number(char *at, std::size_t n, long long v) {
  std::string digits = std::to_string(v);
  std::memset(at, '0', n);
  std::memcpy(at + n - std::min(n, digits.size()), digits.data(), std::min(n, digits.size()));
}
RFC_PARAMETER *find(RFC_PARAMETER *list, const char *name) {
  for (; list && list->name; ++list)
    if (std::strcmp(list->name, name) == 0) return list;
  return nullptr;
}
std::string value(RFC_PARAMETER *list, const char *name) {
  RFC_PARAMETER *p = find(list, name);
  std::string v(static_cast<const char *>(p->addr), p->leng);
  return v.substr(0, v.find_last_not_of(' ') + 1);
}

RFC_RC answer(Partner &partner, const char *function, RFC_PARAMETER *in, RFC_PARAMETER *out, RFC_TABLE *tables) {
  partner.called.push_back(function);
  if (partner.silent) return RFC_OK;
  std::string fn = function;
  if (fn == "RFC_SYSTEM_INFO") {
    if (partner.info_fails) return RFC_FAILURE;
    char *si = static_cast<char *>(find(out, "RFCSI_EXPORT")->addr);
    text(si + 3, 4, partner.chartype);
    text(si + 111, 4, partner.release);
    return RFC_OK;
  }
  EXPECT_STREQ(tables[0].name, fn == "RFC_GET_FUNCTION_INTERFACE_P" ? "PARAMS_P" : "FIELDS");
  ITAB_H rows = tables[0].ithandle;
  if (fn == "RFC_GET_FUNCTION_INTERFACE_P") {
    EXPECT_EQ(ItLeng(rows), 216u);
    for (const Param &p : partner.params) {
      char *r = static_cast<char *>(ItAppLine(rows));
      text(r, 1, p.cls);
      text(r + 1, 30, p.name);
      text(r + 31, 30, p.tabname);
      text(r + 91, 1, p.exid);
      number(r + 102, 6, p.length);
      number(r + 108, 6, p.decimals);
      text(r + 214, 1, p.optional ? "X" : "");
    }
    return RFC_OK;
  }
  EXPECT_EQ(fn, "RFC_GET_STRUCTURE_DEFINITION_P");
  auto s = partner.structures.find(value(in, "TABNAME"));
  if (s == partner.structures.end()) return RFC_EXCEPTION;
  number(static_cast<char *>(find(out, "TABLENGTH")->addr), 6, std::stoll(partner.tablength));
  for (const FieldRow &f : s->second) {
    char *r = static_cast<char *>(ItAppLine(rows));
    text(r + 30, 30, f.name);
    // OFFSET and INTLENGTH are six digits: a sign takes the first of them.
    std::string off = f.offset < 0 ? "-" + std::to_string(-f.offset) : std::to_string(f.offset);
    text(r + 64, 6, std::string(6 - std::min<std::size_t>(6, off.size()), '0') + off);
    number(r + 70, 6, f.length);
    text(r + 82, 1, f.exid);
  }
  return RFC_OK;
}

// Every interface with its kind, flags and items, in descriptor order.
std::vector<std::string> listing(cal_fce *fce) {
  std::vector<std::string> got;
  for (cal_iface *i = fce->ifaces; i; i = i->next) {
    std::string items;
    for (cal_item *it = i->items; it; it = it->next)
      items += " " + std::string(it->name) + ":" + std::to_string(it->type) + "/" + std::to_string(it->length) +
               "." + std::to_string(it->decimals) + "@" + std::to_string(it->offset);
    got.push_back(std::to_string(i->kind) + " " + i->name + (i->optional ? " opt" : "") +
                  (i->buffer ? "" : " no-buffer") + (i->value_set ? " set" : "") +
                  (i->itab != ITAB_NULL ? " itab" : "") + items);
  }
  return got;
}

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    fake() = fake_library{};
    fake().respond = [this](const char *f, RFC_PARAMETER *i, RFC_PARAMETER *e, RFC_TABLE *t) {
      return answer(partner, f, i, e, t);
    };
    fce = __cal_fce_new("Z_SCRIPTED");
  }
  void TearDown() override {
    __cal_fce_free(fce);
    __cal_discovery_forget();  // its tables belong to this test's library
    fake() = fake_library{};
  }
  std::string message() { return __cal_get_message(); }
  Partner partner;
  cal_fce *fce = nullptr;
};

TEST_F(Discovery, UnicodeNeedsCharacterType410Then2Or3AndARelease6OrLater) {
  struct Case {
    const char *release, *chartype;
    int unicode;
  } cases[] = {{"700", "4103", 1}, {"620", "4102", 1}, {"9ZZ", "4103", 1}, {"700", "4101", 0},
               {"700", "4113", 0}, {"700", "1100", 0}, {"46C", "4103", 0}, {"5AB", "4102", 0}};
  for (const Case &c : cases) {
    partner.release = c.release;
    partner.chartype = c.chartype;
    cal_fce *f = __cal_fce_new("Z");
    __cal_system_info(f, 1);
    EXPECT_STREQ(f->release, c.release);
    EXPECT_EQ(f->unicode, c.unicode) << c.release << " " << c.chartype;
    __cal_fce_free(f);
  }
  partner.info_fails = true;  // a failing call keeps what the descriptor had
  fce->unicode = 1;
  __cal_system_info(fce, 1);
  EXPECT_STREQ(fce->release, "40B");
  EXPECT_EQ(fce->unicode, 1);
}

TEST_F(Discovery, RowsBecomeInterfacesOrAreSkipped) {
  partner.params = {
      {"I", "i_flag", "", "C", 1, 0, true},        // scalar, optional
      {"I", "I_REC", "ZREC", "u", 0, 0, true},     // structured: never optional
      {"E", "E_TABTYPE", "ZREC", "h", 0, 0},       // table type: skipped
      {"C", "C_COUNT", "", "I", 4, 0},             // other class with a type: kind 0
      {"C", "C_REC", "ZREC", "", 0, 0},            // other class, structured: skipped
      {"X", "SOME_EXCEPTION", "", "", 0, 0},       // exception row: skipped
      {"T", "T_EMPTY", "ZNOFIELDS", "", 0, 0},     // structure without fields: nothing
      {"T", "T_REC", "ZREC", "", 0, 0},
      {"E", "E_AMOUNT", "", "P", 8, 2}};
  // The partner's offsets stand, even where the aligned ones would differ.
  partner.structures["ZREC"] = {{"a", "C", 0, 3}, {"NUM", "I", 8, 4}, {"P", "P", 12, 5}};
  partner.structures["ZNOFIELDS"] = {};
  ASSERT_EQ(__cal_discover_interface(fce, 1), 0) << message();

  EXPECT_EQ(listing(fce), (std::vector<std::string>{
                     "1 I_FLAG opt :0/1.0@0",
                     "1 I_REC A:0/3.0@0 NUM:8/4.0@8 P:2/5.0@12",
                     "0 C_COUNT :8/4.0@0",
                     "3 T_REC itab A:0/3.0@0 NUM:8/4.0@8 P:2/5.0@12",
                     "2 E_AMOUNT :2/8.2@0",
                 }));
  EXPECT_EQ(__cal_find_iface(fce, "I_REC", CAL_IMPORT)->record_length, 24);
  // One query per module and per structured row; the temporary tables are gone.
  EXPECT_EQ(partner.called, (std::vector<std::string>{"RFC_SYSTEM_INFO", "RFC_GET_FUNCTION_INTERFACE_P",
                                                      "RFC_GET_STRUCTURE_DEFINITION_P",
                                                      "RFC_GET_STRUCTURE_DEFINITION_P",
                                                      "RFC_GET_STRUCTURE_DEFINITION_P"}));
}

// The query descriptors are kept between discoveries: a later one must find
// nothing of the answers before it.
// Names are read as a C field gives them: trailing blanks go, inner ones
// stay, a NUL ends them, and all thirty characters count.
TEST_F(Discovery, NamesAreTheirFieldsWithoutTrailingBlanks) {
  const std::string full = "F234567890123456789012       Z";  // thirty
  partner.params = {{"I", "I_A B", "", "C", 2, 0}, {"E", std::string("E_CUT\0OFF", 9), "", "C", 1, 0},
                    {"T", "T_REC", "ZREC", "", 0, 0}};
  partner.structures["ZREC"] = {{"ABCDEFGHI", "C", 0, 1}, {full, "C", 1, 1}, {"A        B", "N", 2, 3}};
  ASSERT_EQ(__cal_discover_interface(fce, 1), 0) << message();
  EXPECT_EQ(listing(fce), (std::vector<std::string>{
                              "1 I_A B :0/2.0@0",
                              "2 E_CUT :0/1.0@0",
                              "3 T_REC itab ABCDEFGHI:0/1.0@0 " + full + ":0/1.0@1 A        B:6/3.0@2",
                          }));
}

TEST_F(Discovery, ALaterDiscoveryReadsOnlyItsOwnAnswers) {
  partner.params = {{"I", "I_REC", "ZREC", "u", 0, 0}, {"E", "E_FLAG", "", "C", 1, 0, true}};
  partner.structures["ZREC"] = {{"A", "C", 0, 3}, {"N", "I", 4, 4}};
  ASSERT_EQ(__cal_discover_interface(fce, 1), 0) << message();
  cal_fce *again = __cal_fce_new("Z_SCRIPTED");
  ASSERT_EQ(__cal_discover_interface(again, 1), 0) << message();
  EXPECT_EQ(listing(again), listing(fce));
  EXPECT_STREQ(again->release, "46C");
  __cal_fce_free(again);

  // Fewer rows, then a partner that writes nothing at all: no row or
  // exported value of the earlier answers is read again.
  partner.params.pop_back();
  partner.structures["ZREC"].pop_back();
  cal_fce *fewer = __cal_fce_new("Z_SCRIPTED");
  ASSERT_EQ(__cal_discover_interface(fewer, 1), 0) << message();
  EXPECT_EQ(listing(fewer), (std::vector<std::string>{"1 I_REC A:0/3.0@0"}));
  __cal_fce_free(fewer);
  partner.silent = true;
  cal_fce *silent = __cal_fce_new("Z_SCRIPTED");
  EXPECT_EQ(__cal_discover_interface(silent, 1), 0) << message();
  EXPECT_STREQ(silent->release, "");
  EXPECT_EQ(silent->ifaces, nullptr);
  __cal_fce_free(silent);
}

TEST_F(Discovery, PartnerSizesOutsideTheRecordAreRefusedByName) {
  struct Case {
    FieldRow field;
    const char *tablength, *message;
  } cases[] = {
      // Six digits each, but together beyond the bound.
      {{"BIG", "C", 100000, 999999}, "0",
       "CALDBG: Field BIG of structure ZREC has offset 100000, length 999999 and 0 decimals, outside a record of at "
       "most 1048576 bytes, __cal_discover_structure()"},
      {{"FAR", "X", 999999, 48578}, "0",
       "CALDBG: Field FAR of structure ZREC has offset 999999, length 48578 and 0 decimals, outside a record of at "
       "most 1048576 bytes, __cal_discover_structure()"},
      {{"NEG", "C", -5, 2}, "0",
       "CALDBG: Field NEG of structure ZREC has offset -5, length 2 and 0 decimals, outside a record of at most "
       "1048576 bytes, __cal_discover_structure()"},
      // A fixed-size type counts with its own size, not the one sent.
      {{"TAIL", "F", 8, 1}, "12",
       "CALDBG: Field TAIL of structure ZREC ends at byte 16, beyond its record length 12, "
       "__cal_discover_structure()"},
  };
  for (const Case &c : cases) {
    cal_fce *f = __cal_fce_new("Z");
    partner.params = {{"E", "E_REC", "ZREC", "u", 0, 0}, {"E", "E_NEXT", "", "C", 1, 0}};
    partner.structures["ZREC"] = {{"OK", "C", 0, 2}, c.field};
    partner.tablength = c.tablength;
    EXPECT_EQ(__cal_discover_interface(f, 1), -1);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(__cal_find_iface(f, "E_NEXT", CAL_EXPORT), nullptr);  // discovery ended there
    cal_iface *rec = __cal_find_iface(f, "E_REC", CAL_EXPORT);
    EXPECT_TRUE(rec == nullptr || rec->buffer == nullptr);
    __cal_fce_free(f);
  }
}

TEST_F(Discovery, AFailingQueryEndsDiscoveryWithTheLibrarysText) {
  partner.params = {{"I", "I_FIRST", "", "C", 2, 0}, {"I", "I_REC", "ZUNKNOWN", "", 0, 0}};
  EXPECT_EQ(__cal_discover_interface(fce, 1), -1);
  EXPECT_EQ(message().rfind("RFC Error Info :\n", 0), 0u) << message();
  EXPECT_NE(__cal_find_iface(fce, "I_FIRST", CAL_IMPORT), nullptr);  // rows before it stay

  fake().respond = nullptr;
  fake().call_rc = RFC_FAILURE;
  cal_fce *f = __cal_fce_new("Z");
  EXPECT_EQ(__cal_discover_interface(f, 1), -1);
  EXPECT_EQ(message().rfind("RFC Error Info :\n", 0), 0u) << message();
  EXPECT_EQ(f->ifaces, nullptr);
  __cal_fce_free(f);
}

}  // namespace

namespace {

// Memory running out anywhere in a discovery fails it with a text, never
// with a half-made interface taken for a whole one.
TEST_F(Discovery, RunningOutOfMemoryAnywhereFailsWithAText) {
  partner.params = {{"I", "I_REC", "ZREC", "u", 0, 0}, {"T", "T_REC", "ZREC", "", 0, 0}};
  partner.structures["ZREC"] = {{"A", "C", 0, 3}, {"N", "I", 4, 4}, {"P", "P", 8, 5}};
  ASSERT_EQ(__cal_discover_interface(fce, 1), 0) << message();
  const std::vector<std::string> whole = listing(fce);
  int rc = -1;
  for (int ok = 0; rc != 0 && ok < 1000; ++ok) {
    SCOPED_TRACE(ok);
    __cal_discovery_forget();  // every query descriptor is made again
    cal_fce *f = __cal_fce_new("Z_SCRIPTED");
    cal_test_fail_alloc_after(ok);
    rc = __cal_discover_interface(f, 1);
    cal_test_fail_alloc_after(-1);
    if (rc == 0)
      EXPECT_EQ(listing(f), whole);
    else
      EXPECT_NE(message(), "");
    __cal_fce_free(f);
  }
  EXPECT_EQ(rc, 0);
}

// And whichever allocation fails, the discovery frees what it made: only
// the descriptor's own blocks are left, and they go with it.
TEST_F(Discovery, RunningOutOfMemoryAnywhereLeaksNothing) {
  partner.params = {{"I", "I_REC", "ZREC", "u", 0, 0}, {"T", "T_REC", "ZREC", "", 0, 0}, {"E", "E_N", "", "N", 4, 0}};
  partner.structures["ZREC"] = {{"A", "C", 0, 3}, {"N", "I", 4, 4}, {"A", "P", 8, 5}};
  bool failed = true;
  for (int ok = 0; failed && ok < 1000; ++ok) {
    SCOPED_TRACE(ok);
    __cal_discovery_forget();
    const long before = cal_test_live_blocks();
    cal_fce *f = __cal_fce_new("Z_SCRIPTED");
    cal_test_fail_alloc_after(ok);
    __cal_discover_interface(f, 1);
    failed = cal_test_alloc_failed();
    cal_test_fail_alloc_after(-1);
    __cal_fce_free(f);
    __cal_discovery_forget();
    EXPECT_EQ(cal_test_live_blocks(), before);
  }
  EXPECT_FALSE(failed);
}

}  // namespace
