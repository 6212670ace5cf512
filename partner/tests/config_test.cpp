// The partner's command line: --help lists what the parser takes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "partner/config.h"
#include "wire/types.h"

namespace {

wire::Status parse(std::vector<std::string> args, partner::Config &config) {
  args.insert(args.begin(), "rfc-partner");
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(&a[0]);
  bool hash_mode = false;
  return partner::parse_arguments(static_cast<int>(argv.size()), argv.data(), config, hash_mode);
}

TEST(PartnerFlags, HelpListsEveryFlagWithItsDefaultAndEachOneParses) {
  const std::string help = partner::usage();
  // "  --flag [VALUE]   meaning" then "   default: ..." on the next line.
  std::regex entry(R"(\n  (--[a-z-]+)( [A-Za-z.|]+)? +[^\n]+\n +default: [^\n]+)");
  int listed = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), entry); it != std::sregex_iterator(); ++it) {
    ++listed;
    std::string flag = (*it)[1], value = (*it)[2];
    std::vector<std::string> args = {"--users", "users.json", flag};
    if (flag == "--profile") args.push_back("46C");
    else if (flag == "--cost") args.push_back("min");
    else if (!value.empty()) args.push_back("1");
    partner::Config config;
    wire::Status parsed = parse(args, config);
    EXPECT_TRUE(parsed.ok()) << flag << ": " << parsed.text();
  }
  EXPECT_GE(listed, 16);
  EXPECT_NE(help.find("--log-calls FILE"), std::string::npos);
  EXPECT_NE(help.find("default: 1073741824 (1024 MiB)"), std::string::npos);
}

TEST(PartnerFlags, BadCommandLinesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char *error;
  } cases[] = {
      {{"--users", "u.json", "--bogus"}, "unknown flag --bogus (rfc-partner --help lists them)"},
      {{"--users", "u.json", "--port", "80x"}, "--port must be 0 to 65535, not 80x"},
      {{"--users", "u.json", "--port", "70000"}, "--port must be 0 to 65535, not 70000"},
      {{"--users", "u.json", "--max-frame", "0"}, "--max-frame must be a number of bytes"},
      {{"--users", "u.json", "--profile", "99Z"}, "unknown profile 99Z (known: 31I,"},
      {{"--users"}, "missing value for --users (FILE)"},
      {{"--users", "u.json", "--idle-timeout", "0"}, "--idle-timeout takes seconds,"},
      {{"--users", "u.json", "--idle-timeout", "25d"}, "--idle-timeout takes seconds,"},
      {{"--check"}, "--check needs at least one file"},
      {{"--port", "1"}, "--users is required"},
  };
  for (const auto &c : cases) {
    partner::Config config;
    wire::Status parsed = parse(c.args, config);
    // The caller's mistake: the program's group, never a code that reads as ok.
    EXPECT_EQ(parsed.code(), wire::GROUP_PROGRAM) << c.error;
    EXPECT_EQ(parsed.text().rfind(c.error, 0), 0u) << parsed.text();
  }
  partner::Config config;
  wire::Status parsed = parse({"--check", "a.json", "b.json"}, config);
  ASSERT_TRUE(parsed.ok()) << parsed.text();
  EXPECT_EQ(config.check_files, (std::vector<std::string>{"a.json", "b.json"}));
  parsed = parse({"--users", "u.json", "--idle-timeout", "2m"}, config);
  ASSERT_TRUE(parsed.ok()) << parsed.text();
  EXPECT_EQ(config.idle_timeout_s, 120);
}

}  // namespace
