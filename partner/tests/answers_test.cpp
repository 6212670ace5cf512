// Modules a team writes in a repository file: the answer matcher, and what
// the loader refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>

#include "partner/application.h"
#include "partner/modules.h"
#include "wire/packed.h"
#include "wire/types.h"

using namespace wire;
using partner::Reply;

namespace {

// Checks modules whose answers are written as data in a JSON repository file, from matching a call
// to the texts that refuse a faulty file. ScriptedAnswers writes TEAM to a temporary file, opens
// an Application on it and sends calls built by its helper, whose bytes live in keep_. TEAM lists
// five answers, and the expected messages depend on their order and their count. The
// RepositoryFiles tests use no Application: they load text or files straight into a Repository and
// check the error texts, what stays out after a refusal, and how includes are resolved.
const char TEAM[] = R"({
  "structures": [{"name": "ZTEAM_ROW", "fields": [
    {"name": "ID", "type": "N", "length": 6}, {"name": "NAME", "type": "C", "length": 20},
    {"name": "AMOUNT", "type": "P", "length": 7, "decimals": 2}]}],
  "functions": [{"name": "Z_TEAM_LOOKUP", "exceptions": ["NOT_FOUND"], "parameters": [
      {"name": "I_ID", "class": "I", "type": "N", "length": 6},
      {"name": "I_MODE", "class": "I", "type": "C", "length": 1, "optional": true},
      {"name": "E_NAME", "class": "E", "type": "C", "length": 20},
      {"name": "E_ECHO", "class": "E", "type": "C", "length": 10},
      {"name": "E_ROW", "class": "E", "structure": "ZTEAM_ROW"},
      {"name": "T_IN", "class": "T", "structure": "ZTEAM_ROW"},
      {"name": "T_OUT", "class": "T", "structure": "ZTEAM_ROW"}],
    "answers": [
      {"when": {"I_ID": "42"}, "exports": {"E_NAME": "Arthur", "E_ROW": {"ID": 42, "NAME": "Arthur", "AMOUNT": "12.5"}}},
      {"when": {"I_ID": 7, "T_IN": 0}, "raise": "NOT_FOUND"},
      {"when": {"I_ID": "7", "T_IN": [{"ID": "*", "NAME": "copy"}]},
       "tables": {"T_OUT": "=T_IN"}, "exports": {"E_ECHO": "=I_ID", "E_NAME": "==sign"}},
      {"when": {"I_ID": "99"}, "fail": "the back end is down"},
      {"when": {"I_ID": "*", "I_MODE": "X"}, "tables": {"T_OUT": [{"ID": 1}, {"ID": 2, "NAME": "two"}]}}
    ]}]
})";

// Fills up with blanks, as C fields are, and cuts a text longer than n, so the result has exactly
// n bytes.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// A row of ZTEAM_ROW as a client lays it out: ID N6, NAME C20, AMOUNT P7.
std::string team_row(const std::string &id, const std::string &name) {
  // The fields take 6 + 20 + 7 = 33 bytes, and the other 7 stay zero. The tests compare whole
  // rows, so these bytes count as well.
  std::string row(40, '\0');
  // An N field is right-aligned digits: "123" becomes "000123". id may have at most 6 characters,
  // because the subtraction is unsigned and would wrap round.
  std::string digits = std::string(6 - id.size(), '0') + id;
  std::memcpy(&row[0], digits.data(), 6);
  std::memcpy(&row[6], pad(name, 20).data(), 20);
  // AMOUNT starts at byte 26, after ID and NAME. A packed zero is not seven zero bytes, since its
  // last half byte holds the sign, so it has to be encoded.
  EXPECT_TRUE(text_to_packed("0", 2, &row[26], 7).ok());
  return row;
}

std::string write_file(const std::string &name, const std::string &text) {
  // The process id keeps test programs that run at the same time from writing each other's file.
  std::string path = "/tmp/partner-answers-" + std::to_string(::getpid()) + "-" + name;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path) << text;
  return path;
}

// gtest builds a new fixture object for each test, so a test starts with its own Application and
// TIDs used in one test do not reach another through it.
class ScriptedAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = write_file("team.json", TEAM);
    wire::Status opened = app_.open(file_, "");
    // A fatal failure here makes gtest skip the test body, so no test runs on a repository that
    // did not load. TearDown still runs and removes the file.
    ASSERT_TRUE(opened.ok()) << opened.text();
  }
  void TearDown() override { std::remove(file_.c_str()); }

  // A call of Z_TEAM_LOOKUP with I_ID (and I_MODE), rows in T_IN, asking for
  // every export and both tables back.
  Reply call(const std::string &id, const std::string &mode, const std::vector<std::string> &rows) {
    // The request only points at its bytes, so they are stored in keep_ until the next call. Read
    // what you need from a reply before calling again if it may refer to the caller's rows.
    keep_.clear();
    CallRequest q;
    q.function = "Z_TEAM_LOOKUP";
    keep_.push_back(std::string(6 - id.size(), '0') + id);
    q.imports.push_back(Param{"I_ID", TYPE_NUM, 6, Bytes{keep_.back().data(), 6}});
    // An empty mode leaves I_MODE out of the request altogether, which is how the tests reach the
    // initial value of an optional import.
    if (!mode.empty()) {
      keep_.push_back(mode);
      q.imports.push_back(Param{"I_MODE", TYPE_CHAR, 1, Bytes{keep_.back().data(), 1}});
    }
    q.exports = {Param{"E_NAME", TYPE_CHAR, 20, Bytes{}}, Param{"E_ECHO", TYPE_CHAR, 10, Bytes{}},
                 Param{"E_ROW", TYPE_STRUCTURE, 40, Bytes{}}};
    std::string block;
    for (const auto &r : rows) block += r;
    // The rows travel as one block, each 40 bytes long. With no rows the block is empty and T_IN
    // is still sent, with a row count of 0, which is what answer 2 tests for.
    keep_.push_back(block);
    q.tables = {Table{"T_IN", 40, static_cast<std::uint32_t>(rows.size()), Bytes{keep_.back().data(), block.size()}},
                Table{"T_OUT", 40, 0, Bytes{}}};
    return app_.call(q);
  }
  // Returns a copy, or "<missing>" when the reply lacks the export, so a comparison fails with a
  // readable text and not with a crash.
  static std::string out(const Reply &r, const std::string &name) {
    for (const auto &p : r.result.exports)
      if (p.name == name) return p.value.str();
    return "<missing>";
  }
  // Cuts the table's block into strings of 40 bytes, the row length that call() sends. A table
  // that is not in the reply gives the same empty list as one without rows.
  static std::vector<std::string> rows(const Reply &r, const std::string &name) {
    std::vector<std::string> v;
    for (const auto &t : r.result.tables)
      if (t.name == name)
        for (std::uint32_t i = 0; i < t.rows; ++i) v.emplace_back(t.data.data + std::size_t(i) * 40, 40);
    return v;
  }

  std::string file_;
  partner::Application app_;
  // A list and not a vector: adding a string leaves the earlier ones in place, so the pointers
  // that the request already took into them stay valid.
  std::list<std::string> keep_;
};

// Runs each case through the matcher and compares status, key, message and E_NAME. Call "42" with
// mode "X" fits answer 1 and answer 5, and has to get answer 1. Call "7" without rows fits answer
// 2; with one row named "copy" it fails the row count 0 and goes on to answer 3, where "==sign"
// stands for the plain text "=sign".
TEST_F(ScriptedAnswers, TheFirstMatchingCaseAnswers) {
  struct Case {
    const char *what, *id, *mode;
    std::vector<std::string> rows;
    CallStatus status;
    const char *key, *message, *name;
  } cases[] = {
      {"exact value", "42", "", {}, CallStatus::Ok, "", "", "Arthur"},
      {"first match wins over a later one", "42", "X", {}, CallStatus::Ok, "", "", "Arthur"},
      {"row count", "7", "", {}, CallStatus::Exception, "NOT_FOUND", "Z_TEAM_LOOKUP raised NOT_FOUND (answer 2 of", ""},
      {"rows with a wildcard", "7", "", {team_row("123", "copy")}, CallStatus::Ok, "", "", "=sign"},
      {"a row that differs", "7", "", {team_row("1", "other")}, CallStatus::SystemFailure, "RFC_ERROR_SYSTEM_FAILURE",
       "no answer of Z_TEAM_LOOKUP matches this call (5 answers in the repository file", ""},
      {"fail", "99", "", {}, CallStatus::SystemFailure, "RFC_ERROR_SYSTEM_FAILURE", "the back end is down", ""},
      {"wildcard import, other import exact", "5", "X", {}, CallStatus::Ok, "", "", ""},
      {"an optional import left out holds its initial value", "5", "", {}, CallStatus::SystemFailure,
       "RFC_ERROR_SYSTEM_FAILURE", "no answer of Z_TEAM_LOOKUP matches", ""},
  };
  for (const Case &c : cases) {
    Reply r = call(c.id, c.mode, c.rows);
    EXPECT_EQ(r.result.status, c.status) << c.what << ": " << r.result.message;
    EXPECT_EQ(r.result.key, c.key) << c.what;
    // Looks for the expected text at position 0 only, so it is a test of the beginning and the
    // message may go on after it. An empty expected text matches whatever the message is.
    EXPECT_EQ(r.result.message.rfind(c.message, 0), 0u) << c.what << ": " << r.result.message;
    if (c.status == CallStatus::Ok) {
      EXPECT_EQ(out(r, "E_NAME"), pad(c.name, 20)) << c.what;
    } else {
      // A call that raises or fails brings no exports back, although call() asked for three.
      EXPECT_TRUE(r.result.exports.empty()) << c.what;
    }
  }
}

TEST_F(ScriptedAnswers, ExportsAndTablesTakeTheirValuesAndEchoes) {
  Reply arthur = call("42", "", {});
  ASSERT_EQ(arthur.result.status, CallStatus::Ok) << arthur.result.message;
  std::string row = out(arthur, "E_ROW");
  // Has to be fatal: the packed amount is read below at byte 26 through a raw pointer, which needs
  // the full row.
  ASSERT_EQ(row.size(), 40u);
  EXPECT_EQ(row.substr(0, 26), "000042" + pad("Arthur", 20));
  std::string amount;
  ASSERT_TRUE(packed_to_text(row.data() + 26, 7, 2, amount).ok());
  // The file gives "12.5"; the field has 2 decimals, so it reads back as "12.50".
  EXPECT_EQ(amount, "12.50");
  // Exports a case leaves out keep their initial values.
  EXPECT_EQ(out(arthur, "E_ECHO"), pad("", 10));

  // "=T_IN" returns the caller's rows as sent; "=I_ID" converts N to C.
  std::vector<std::string> sent = {team_row("123", "copy")};
  // One row with NAME "copy" selects answer 3, the one that echoes. Its ID "*" accepts the 123 in
  // the row.
  Reply echo = call("7", "", sent);
  ASSERT_EQ(echo.result.status, CallStatus::Ok) << echo.result.message;
  EXPECT_EQ(rows(echo, "T_OUT"), sent);
  EXPECT_EQ(rows(echo, "T_IN"), sent);  // a table the case leaves out goes back as it came
  EXPECT_EQ(out(echo, "E_ECHO"), pad("7", 10));

  // The id 5 occurs in no answer, so only the wildcard of answer 5 together with mode "X" can
  // match. Its first row gives no NAME and neither row gives an AMOUNT; the expected rows hold
  // blanks and a packed zero there.
  Reply listed = call("5", "X", {});
  ASSERT_EQ(listed.result.status, CallStatus::Ok) << listed.result.message;
  std::vector<std::string> expected = {team_row("1", ""), team_row("2", "two")};
  EXPECT_EQ(rows(listed, "T_OUT"), expected);
}

TEST_F(ScriptedAnswers, TransactionalCallsRunTheCaseOnceAndAFailureLeavesTheTidOpen) {
  // Sends only I_ID and the TID, with no exports or tables, and replaces the contents of keep_
  // just as call() does.
  auto indirect = [&](const std::string &id, const std::string &tid) {
    keep_.clear();
    CallRequest q;
    q.function = "Z_TEAM_LOOKUP";
    q.tid = tid;
    keep_.push_back(std::string(6 - id.size(), '0') + id);
    q.imports.push_back(Param{"I_ID", TYPE_NUM, 6, Bytes{keep_.back().data(), 6}});
    return app_.indirect_call(q);
  };
  std::string tid = app_.create_tid(), error;
  // Answer 4 fails, so the TID must not count as executed. The second call with the same TID then
  // runs answer 1, and only that success turns the state to Done.
  EXPECT_EQ(indirect("99", tid).result.message, "the back end is down");
  EXPECT_EQ(app_.tid_store().state(tid, error), partner::TidStore::State::Unknown);
  EXPECT_EQ(indirect("42", tid).result.status, CallStatus::Ok);
  EXPECT_EQ(app_.tid_store().state(tid, error), partner::TidStore::State::Done);
}

// Each case is one change to a good file; the text names the entry and why.
TEST(RepositoryFiles, BadFilesAreRefusedWithTheEntryAndTheReason) {
  // Builds a file with one function and one answer, so a case differs from a good file in a single
  // place. answer goes into the answers list, extra among the function's own keys, after its
  // exceptions.
  auto lookup = [](const std::string &answer, const std::string &extra = "") {
    return std::string(R"({"structures": [{"name": "ZTEAM_ROW", "fields": [{"name": "ID", "type": "N", "length": 6},
        {"name": "WHEN", "type": "D"}, {"name": "RAW", "type": "X", "length": 2}]}],
      "functions": [{"name": "Z_TEAM_LOOKUP", "exceptions": ["NOT_FOUND"])") +
           extra + R"(, "parameters": [
        {"name": "I_ID", "class": "I", "type": "N", "length": 6},
        {"name": "I_ROW", "class": "I", "structure": "ZTEAM_ROW"},
        {"name": "E_NAME", "class": "E", "type": "C", "length": 4},
        {"name": "E_AMOUNT", "class": "E", "type": "P", "length": 3, "decimals": 2},
        {"name": "T_ROWS", "class": "T", "structure": "ZTEAM_ROW"}],
      "answers": [)" +
           answer + "]}]}";
  };
  // Answers are counted from 1 in the messages.
  const std::string prefix = "function Z_TEAM_LOOKUP: answer 1";
  struct Case {
    std::string json, error;
  } cases[] = {
      {lookup(R"({"exports": {"E_NAME": "too long"}})"),
       prefix + R"( exports E_NAME: "too long" is longer than the 4 characters of the field)"},
      {lookup(R"({"exports": {"E_AMOUNT": "12.345"}})"),
       prefix + R"( exports E_AMOUNT: "12.345" is not a value of type P with 2 decimals in 3 bytes)"},
      {lookup(R"({"when": {"I_ID": "4x"}})"), prefix + R"( when I_ID: "4x" is not a number of at most 6 digits)"},
      {lookup(R"({"when": {"I_ROW": {"WHEN": "2024-01-31"}}})"),
       prefix + R"( when I_ROW field WHEN: "2024-01-31" is not a date YYYYMMDD)"},
      {lookup(R"({"when": {"I_ROW": {"RAW": "XYZ1"}}})"), prefix + " when I_ROW field RAW: \"XYZ1\" holds a character"},
      {lookup(R"({"when": {"I_ROW": {"MISSING": 1}}})"), prefix + " when I_ROW: no field MISSING (fields: ID, WHEN, RAW)"},
      {lookup(R"({"when": {"I_ID": true}})"), prefix + " when I_ID: a value must be a text or a number, not true"},
      {lookup(R"({"when": {"I_NONE": "1"}})"), prefix + " when I_NONE: Z_TEAM_LOOKUP has no parameter I_NONE"},
      {lookup(R"({"when": {"E_NAME": "1"}})"), prefix + " when E_NAME: E_NAME is an export"},
      {lookup(R"({"when": {"T_ROWS": "many"}})"), prefix + " when T_ROWS: a table is tested with a row count"},
      {lookup(R"({"exports": {"I_ID": "1"}})"), prefix + " exports I_ID: Z_TEAM_LOOKUP has no export parameter I_ID"},
      {lookup(R"({"exports": {"E_NAME": "=E_AMOUNT"}})"), prefix + R"( exports E_NAME: "=E_AMOUNT" must name an import)"},
      {lookup(R"({"tables": {"T_ROWS": "=I_ROW"}})"), prefix + R"( tables T_ROWS: "=I_ROW" must name a table)"},
      {lookup(R"({"exports": {"E_NAME": "=I_ROW"}})"),
       prefix + R"( exports E_NAME: "=I_ROW" is of structure ZTEAM_ROW, E_NAME is a scalar)"},
      {lookup(R"({"tables": {"T_ROWS": [{"ID": "-1"}]}})"), prefix + " tables T_ROWS row 1 field ID"},
      {lookup(R"({"raise": "GONE"})"),
       prefix + ": raise GONE is not among the exceptions of Z_TEAM_LOOKUP (NOT_FOUND)"},
      {lookup(R"({"raise": "NOT_FOUND", "exports": {"E_NAME": "x"}})"), prefix + ": an answer that raises sends no"},
      {lookup(R"({"raise": "NOT_FOUND", "fail": "x"})"), prefix + ": give raise or fail, not both"},
      {lookup(R"({"fail": ""})"), prefix + ": fail must be a text"},
      {lookup(R"({"export": {"E_NAME": "x"}})"), prefix + ": unknown key \"export\""},
      {lookup("", R"(, "served_by": "TEAM_PROGRAM")"), "function Z_TEAM_LOOKUP: give answers or served_by, not both"},
      {R"({"functions": [{"name": "Z_TEAM", "served_by": "TWO WORDS"}]})", "function Z_TEAM: served_by must be"},
      {R"({"functions": [{"name": "Z_ECHO_SCALARS", "answers": []}]})",
       "function Z_ECHO_SCALARS is a module built into the partner"},
      {R"({"functions": [{"name": "RFC_SYSTEM_INFO", "answers": []}]})",
       "function RFC_SYSTEM_INFO is a module built into the partner"},
      {R"({"structures": [{"name": "ZTVX_ITEM", "fields": [{"name": "A", "type": "C", "length": 1}]}],
          "functions": []})",
       "structure ZTVX_ITEM is built in"},
  };
  // Every case starts from a fresh repository that already holds the built-in modules, because
  // some refusals are about clashes with built-in names.
  for (const auto &c : cases) {
    partner::Repository repo;
    wire::Status loaded = partner::load_repository("", repo);
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    // Counted before the text is added. An equal count afterwards shows that a refusal found deep
    // inside an answer has not left its function behind.
    std::size_t builtin = repo.functions().size();
    wire::Status added = repo.add_text(c.json, partner::builtin_module_names());
    EXPECT_FALSE(added.ok()) << c.error;
    EXPECT_EQ(added.text().rfind(c.error, 0), 0u) << "expected: " << c.error << "\n     got: " << added.text();
    EXPECT_EQ(repo.functions().size(), builtin) << "a refused file adds nothing";
  }
  // The good file itself loads, and a module of the team is found beside the built-in ones.
  partner::Repository repo;
  wire::Status loaded = partner::load_repository("", repo);
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  // The accepted counterparts of cases above: a date of 8 digits, hexadecimal digits in either
  // case (4 of them for the 2 bytes of RAW), and a number written without quotes for a packed
  // field.
  loaded = repo.add_text(lookup(R"({"when": {"I_ROW": {"WHEN": "20240131", "RAW": "0aFF"}}, "exports":
      {"E_NAME": "ok", "E_AMOUNT": -1.5}})"),
                         partner::builtin_module_names());
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  EXPECT_TRUE(repo.function("Z_TEAM_LOOKUP")->scripted);
  EXPECT_NE(repo.function("Z_ECHO_SCALARS"), nullptr);
}

TEST(RepositoryFiles, IncludesAreReadOnceRelativeToTheirFileAndACycleIsRefused) {
  // One file per module, the structures in a shared one that both include.
  std::string dir = "/tmp/partner-includes-" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("mkdir -p " + dir + "/modules").c_str()), 0);
  std::ofstream(dir + "/modules/structures.json")
      << R"({"structures": [{"name": "ZTEAM_S", "fields": [{"name": "A", "type": "C", "length": 2}]}]})";
  std::ofstream(dir + "/modules/one.json") << R"({"include": ["structures.json"], "functions": [
      {"name": "Z_ONE", "parameters": [{"name": "E", "class": "E", "structure": "ZTEAM_S"}], "answers": [{}]}]})";
  std::ofstream(dir + "/modules/two.json") << R"({"include": ["structures.json"], "functions": [
      {"name": "Z_TWO", "parameters": [{"name": "T", "class": "T", "structure": "ZTEAM_S"}], "answers": [{}]}]})";
  std::ofstream(dir + "/team.json") << R"({"include": ["modules/one.json", "modules/two.json"]})";
  partner::Repository repo;
  wire::Status loaded = partner::load_repository(dir + "/team.json", repo);
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  EXPECT_NE(repo.function("Z_ONE"), nullptr);
  EXPECT_NE(repo.function("Z_TWO"), nullptr);
  EXPECT_EQ(repo.function("Z_TWO")->file, dir + "/modules/two.json");

  // An error names the file it is in.
  std::ofstream(dir + "/modules/two.json") << R"({"functions": [{"name": "Z_TWO", "answers": [{"raise": "X"}]}]})";
  loaded = partner::load_repository(dir + "/team.json", repo);
  EXPECT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.text(), "repository file " + dir + "/modules/two.json: function Z_TWO: answer 1: raise X is not among " +
                       "the exceptions of Z_TWO (it declares none)");

  std::ofstream(dir + "/modules/two.json") << R"({"include": ["../team.json"]})";
  loaded = partner::load_repository(dir + "/team.json", repo);
  EXPECT_FALSE(loaded.ok());
  EXPECT_NE(loaded.text().find("includes itself"), std::string::npos) << loaded.text();

  std::ofstream(dir + "/modules/two.json") << R"({"include": ["missing.json"]})";
  loaded = partner::load_repository(dir + "/team.json", repo);
  EXPECT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.text(), "repository file " + dir + "/modules/two.json includes " + dir +
                              "/modules/missing.json, which cannot be read: No such file or directory");
  ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
