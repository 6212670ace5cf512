// Repository files as a team lays them out: where includes may point, what
// is read of them, and what an error says about a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "partner/application.h"
#include "partner/modules.h"

namespace {

const char STRUCTURES[] = R"({"structures": [{"name": "ZTEAM_S", "fields": [{"name": "A", "type": "C", "length": 2}]}]})";

// Splices name into the JSON unescaped, so it must hold no quote or backslash.
std::string module(const char *name) {
  return std::string(R"({"functions": [{"name": ")") + name +
         R"(", "parameters": [{"name": "E", "class": "E", "structure": "ZTEAM_S"}], "answers": [{}]}]})";
}

// A directory of the test's own, holding a team's files, removed at the end;
// the test runs inside it so that bare names resolve there.
class TeamDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    // The process ID keeps simultaneous runs apart. Tests within one process share the path, so
    // SetUp clears it before creating it.
    dir_ = "/tmp/partner-files-" + std::to_string(::getpid());
    // The status is 0 only when both the removal and the mkdir succeed, because && skips the mkdir
    // after a failed rm.
    ASSERT_EQ(std::system(("rm -rf " + dir_ + " " + dir_ + "-outside && mkdir -p " + dir_ + "/modules " + dir_ +
                           "-outside")
                              .c_str()),
              0);
    // The working directory belongs to the whole process. From here on the bare names given to
    // write(), symlink(), mkfifo() and load() resolve in dir_.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    write("structures.json", STRUCTURES);
  }
  void TearDown() override {
    // Steps out before the directory is removed. Otherwise the next SetUp would call getcwd() in a
    // deleted directory, which fails.
    ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    ASSERT_EQ(std::system(("rm -rf " + dir_ + " " + dir_ + "-outside").c_str()), 0);
  }
  // The temporary stream closes at the end of the statement, so the text is on file before a
  // following load() reads it.
  void write(const std::string &name, const std::string &text) { std::ofstream(name) << text; }
  void team(const std::string &include) {
    write("team.json", R"({"include": ["structures.json", ")" + include + R"("]})");
  }
  wire::Status load(const std::string &file, std::uint64_t max_bytes = 1 << 20) {
    // Starts from an empty repository, because a test may load several times and must not find
    // entries left by an earlier load.
    repo_ = partner::Repository();
    return partner::load_repository(file, repo_, max_bytes);
  }

  std::string cwd_, dir_;
  partner::Repository repo_;
};

TEST_F(TeamDirectory, AnIncludeIsFoundBesideItsFileWhateverFormItsPathHas) {
  // Both files describe Z_BOOKING, but each case includes just one of them, so the same lookup
  // serves whichever path is being tried.
  write("booking.json", module("Z_BOOKING"));
  write("modules/booking.json", module("Z_BOOKING"));
  struct Case {
    std::string file, include;
  } cases[] = {
      {"team.json", "modules/booking.json"},  // both bare: the including file's directory is ""
      {"team.json", "booking.json"},
      {"team.json", "./booking.json"},
      {"./team.json", "modules/../booking.json"},
      {dir_ + "/team.json", "modules/booking.json"},
      {"team.json", dir_ + "/modules/booking.json"},  // absolute, inside
  };
  for (const auto &c : cases) {
    team(c.include);
    wire::Status loaded = load(c.file);
    ASSERT_TRUE(loaded.ok()) << c.file << " including " << c.include << ": " << loaded.text();
    EXPECT_NE(repo_.function("Z_BOOKING"), nullptr) << c.include;
  }
  // A file in a subdirectory includes relative to itself.
  write("modules/team.json", R"({"include": ["../structures.json", "booking.json"]})");
  wire::Status loaded = load("modules/team.json");
  EXPECT_FALSE(loaded.ok()) << "../structures.json is outside modules/, the directory of the file given";
  // The limit follows the file given to load(), here modules/team.json, so the structures need a
  // copy inside modules/ before the include is accepted.
  write("modules/structures.json", STRUCTURES);
  write("modules/team.json", R"({"include": ["structures.json", "booking.json"]})");
  loaded = load("modules/team.json");
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  // Z_BOOKING is also described in the booking.json one level up. The recorded file name, not the
  // lookup, shows which of the two was read.
  EXPECT_EQ(repo_.function("Z_BOOKING")->file, "modules/booking.json");
}

TEST_F(TeamDirectory, AnIncludeOutsideTheDirectoryOrNotARegularFileIsRefusedWithoutBeingRead) {
  // Comparing paths as plain string prefixes would let this through: /tmp/partner-files-12-outside
  // begins with /tmp/partner-files-12. The comparison has to end at a path separator.
  const std::string outside = dir_ + "-outside/secret.json";  // a sibling whose name begins like the directory
  write(outside, "rootsecret:$6$hash");
  // The link itself lies inside the directory and its target outside, so the refusal depends on
  // resolving links first. The expected error gives the target in brackets.
  ASSERT_EQ(::symlink(outside.c_str(), "link.json"), 0);
  ASSERT_EQ(::mkfifo("pipe.json", 0600), 0);  // opened blocking, the start-up would wait for a writer forever
  // 2000 spaces and the two braces make the 2002 bytes quoted in the error. The text is valid
  // JSON, so size is the reason left for refusing it.
  write("big.json", std::string(2000, ' ') + "{}");
  const std::string rule = ": includes stay inside the directory of the repository file given to the partner";
  // error holds what follows "repository file team.json ". In the first case substr(5) drops
  // "/tmp/", so for process 12 the include reads ../partner-files-12-outside/secret.json.
  struct Case {
    std::string include, error;
  } cases[] = {
      {"../" + std::string(dir_.substr(5)) + "-outside/secret.json",
       "includes ../" + dir_.substr(5) + "-outside/secret.json (" + outside + "), which is outside " + dir_ + rule},
      {outside, "includes " + outside + ", which is outside " + dir_ + rule},
      {"link.json", "includes link.json (" + outside + "), which is outside " + dir_ + rule},
      {"/etc/hostname", "includes /etc/hostname, which is outside " + dir_ + rule},
      {"pipe.json", "includes pipe.json, which cannot be read: it is not a regular file"},
      {"modules", "includes modules, which cannot be read: it is not a regular file"},
      {"big.json",
       "includes big.json, which cannot be read: it has 2002 bytes, more than the 1000 a repository file may have "
       "(--max-repository-bytes)"},
  };
  for (const auto &c : cases) {
    team(c.include);
    // The limit of 1000 bytes applies to every case, but team.json and structures.json are well
    // below it, so big.json alone runs into it.
    wire::Status loaded = load("team.json", 1000);
    EXPECT_EQ(loaded.text(), "repository file team.json " + c.error);
    // Checked separately from the exact text, so it still guards the file's content when the
    // wording of the error is changed.
    EXPECT_EQ(loaded.text().find("rootsecret"), std::string::npos);
  }
  // A file that is not JSON: the error says where, never what the file holds.
  write("notes.json", "rootsecret:$6$hash");
  // This include passes the path checks and fails in parsing, so the error names notes.json itself
  // rather than the including team.json as above.
  team("notes.json");
  EXPECT_EQ(load("team.json").text(), "repository file notes.json: not JSON: syntax error at line 1, column 1");
  write("notes.json", "{\"structures\": [],\n  rootsecret}");
  EXPECT_EQ(load("team.json").text(), "repository file notes.json: not JSON: syntax error at line 2, column 3");
  // The file given is held to the same: a FIFO named on the command line neither blocks nor loads.
  EXPECT_EQ(load("pipe.json").text(), "cannot read repository file pipe.json: it is not a regular file");
  EXPECT_EQ(load("none.json").text(), "cannot read repository file none.json: No such file or directory");
}

TEST_F(TeamDirectory, ANameDescribedTwiceNamesBothFiles) {
  write("modules/a.json", module("Z_TWICE"));
  write("modules/b.json", module("Z_TWICE"));
  write("team.json", R"({"include": ["structures.json", "modules/a.json", "modules/b.json"]})");
  // Includes are taken in list order, so the error opens with b.json, where the repeat turns up,
  // and then cites a.json as the earlier place.
  EXPECT_EQ(load("team.json").text(),
            "repository file modules/b.json: function Z_TWICE is described twice, here and in repository file "
            "modules/a.json");
  write("team.json", R"({"include": ["structures.json", "again.json"]})");
  // The repeated description is identical to the first and is refused all the same: the name
  // decides, not the content.
  write("again.json", STRUCTURES);
  EXPECT_EQ(load("team.json").text(),
            "repository file again.json: structure ZTEAM_S is described twice, here and in repository file "
            "structures.json");
  // With both entries in one file there is no second file to cite, so the expected wording is
  // shorter.
  write("team.json", R"({"include": ["structures.json"], "functions": [{"name": "Z_A", "answers": []},
                                                                      {"name": "Z_A", "answers": []}]})");
  EXPECT_EQ(load("team.json").text(), "repository file team.json: function Z_A is described twice in this file");
}

TEST(RepositoryKeys, AnUnknownKeyIsRefusedNamingTheEntryAndTheKnownKeys) {
  // Each error names the innermost entry holding the key, such as field A within structure ZS, and
  // answers count from 1. The known keys are part of the text, so a key added to the format
  // changes the expectation here.
  struct Case {
    const char *json, *error;
  } cases[] = {
      {R"({"function": []})",
       R"(the repository: unknown key "function" (known: structures, functions, include))"},
      {R"({"structures": [{"name": "ZS", "feilds": []}], "functions": []})",
       R"(structure ZS: unknown key "feilds" (known: name, text, fields, length))"},
      {R"({"structures": [{"name": "ZS", "fields": [{"name": "A", "type": "C", "lenght": 2}]}], "functions": []})",
       R"(structure ZS field A: unknown key "lenght" (known: name, type, length, decimals, offset, position))"},
      {R"({"functions": [{"name": "Z_F", "answer": []}]})",
       R"(function Z_F: unknown key "answer" (known: name, text, parameters, exceptions, answers, served_by))"},
      {R"({"functions": [{"name": "Z_F", "parameters": [{"name": "I", "class": "I", "type": "C", "length": 1,
                                                        "optinal": true}]}]})",
       R"(function Z_F parameter I: unknown key "optinal" (known: name, class, type, length, decimals, structure, )"
       R"(optional, default, text))"},
      {R"({"functions": [{"name": "Z_F", "answers": [{"delay": 5}]}]})",
       R"(function Z_F: answer 1: unknown key "delay" (known: when, exports, tables, raise, fail, delay_ms, text))"},
  };
  for (const auto &c : cases) {
    // A new repository for each case, since ZS and Z_F recur and would otherwise meet their own
    // earlier descriptions.
    partner::Repository repo;
    EXPECT_EQ(repo.add_text(c.json, partner::builtin_module_names()).text(), c.error);
  }
}

TEST(RepositoryValues, AValueOutOfItsTypesRangeSaysTheRange) {
  // 256 and 2147483648 lie one above their type's upper limit and -1 one below the lower limit of
  // b, so these cases pin the exact bounds.
  struct Case {
    const char *type, *value, *error;
  } cases[] = {
      {"b", "256", R"("256" is not a value of type b, a whole number from 0 to 255)"},
      {"b", "-1", R"("-1" is not a value of type b, a whole number from 0 to 255)"},
      {"s", "40000", R"("40000" is not a value of type s, a whole number from -32768 to 32767)"},
      {"I", "2147483648", R"("2147483648" is not a value of type I, a whole number from -2147483648 to 2147483647)"},
      {"F", "1.5x", R"("1.5x" is not a value of type F, a number)"},
  };
  for (const auto &c : cases) {
    // The value is written as a JSON string, as in "E": "256", so the range check works on text
    // and the error can quote it unchanged.
    std::string json = std::string(R"({"functions": [{"name": "Z_F", "parameters": [{"name": "E", "class": "E", "type": ")") +
                       c.type + R"("}], "answers": [{"exports": {"E": ")" + c.value + R"("}}]}]})";
    partner::Repository repo;
    EXPECT_EQ(repo.add_text(json, {}).text(), std::string("function Z_F: answer 1 exports E: ") + c.error);
  }
}

TEST(RepositoryValues, DelayMsIsAWholeNumberOfMillisecondsUpToTenMinutes) {
  // Each entry is raw JSON. The last one is a quoted string, refused although its digits are in
  // range, and the error repeats it with its quotes.
  for (const char *bad : {"-1", "600001", "1.5", "\"100\""}) {
    std::string json = std::string(R"({"functions": [{"name": "Z_F", "answers": [{"delay_ms": )") + bad + "}]}]}";
    partner::Repository repo;
    EXPECT_EQ(repo.add_text(json, {}).text(),
              std::string("function Z_F: answer 1: delay_ms must be a whole number of milliseconds, 0 to 600000, not ") +
                  bad);
  }
  partner::Repository repo;
  // The upper limit is itself allowed: 600000 ms are 600 seconds, while 600001 is refused above.
  ASSERT_TRUE(repo.add_text(R"({"functions": [{"name": "Z_F", "answers": [{"delay_ms": 600000}]}]})", {}).ok());
  EXPECT_EQ(repo.function("Z_F")->answers[0].delay_ms, 600000);
}

}  // namespace
