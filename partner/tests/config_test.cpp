// The partner's command line: one table of flags gives the parser, the
// defaults, --help and the docs' Markdown table.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "partner/config.h"
#include "wire/types.h"

namespace {

// Feeds lists of arguments to the partner's parser and checks the Config it fills or the error it
// returns. The helper builds an argv as main would get it, so a test lists only the flags after
// the program name. The first test reads flags, arguments and defaults back out of the help text
// and tries each of them, so it follows the table as flags come and go. The others pin the default
// values, the limits at which a value is refused, and the flags that depend on one another.
wire::Status parse(std::vector<std::string> args, partner::Config &config) {
  // The program name goes in before any pointer is taken, because an insertion moves the strings
  // and would leave earlier pointers dangling.
  args.insert(args.begin(), "rfc-partner");
  std::vector<char *> argv;
  // Points into this function's own copy of the arguments. There is no closing null pointer as in
  // main's argv, so the count is the only end the parser has.
  for (auto &a : args) argv.push_back(&a[0]);
  bool hash_mode = false;
  return partner::parse_arguments(static_cast<int>(argv.size()), argv.data(), config, hash_mode);
}

// A value each flag takes, by the argument --help names.
std::string good_value(const std::string &flag, const std::string &argument) {
  if (flag == "--profile") return "46C";
  if (flag == "--cost") return "min";
  if (flag == "--sysid") return "QAS";
  if (flag == "--sysnr") return "42";
  if (flag == "--tid-retention") return "3h";
  if (flag == "--memory-budget") return "1073741824";
  if (flag == "--admin") return "127.0.0.1:0";
  return argument == "FILE" || argument == "FILE..." || argument == "ADDR" ? "x.json" : "7";
}

TEST(PartnerFlags, EveryFlagThatHelpAndTheDocsTableListParses) {
  const std::string help = partner::usage(), markdown = partner::flags_markdown();
  // "  --flag [ARGUMENT]   meaning" then "   default: ..." on the next line.
  std::regex entry(R"(\n  (--[a-z-]+)(?: ([A-Za-z.|:]+))? +[^\n]+\n +default: ([^\n]+))");
  int listed = 0;
  // The pattern starts with a newline and stops before the one that ends the default, so that
  // newline is still there to start the next entry.
  for (auto it = std::sregex_iterator(help.begin(), help.end(), entry); it != std::sregex_iterator(); ++it) {
    ++listed;
    const std::string flag = (*it)[1], argument = (*it)[2], shown_default = (*it)[3];
    // The users file goes with each flag because a command line without it is refused.
    std::vector<std::string> args = {"--users", "users.json", flag};
    if (!argument.empty()) args.push_back(good_value(flag, argument));
    // The parser refuses a cost without the hashing flag, so the two are tried together.
    if (flag == "--cost") args.push_back("--hash-password");
    partner::Config config;
    wire::Status parsed = parse(args, config);
    EXPECT_TRUE(parsed.ok()) << flag << ": " << parsed.text();
    // The docs' row of the flag: the same head and default as --help.
    const std::string row = "| `" + flag + (argument.empty() ? "" : " " + std::regex_replace(argument, std::regex("\\|"), "\\|")) +
                            "` | " + shown_default + " | ";
    // A pipe inside an argument is expected as a backslash and a pipe, since a bare one would end
    // the Markdown cell.
    EXPECT_NE(markdown.find(row), std::string::npos) << row;
  }
  // Keeps the loop from passing with nothing tested, should the layout of the help change so that
  // the pattern no longer matches.
  EXPECT_GE(listed, 20);
  // One line for each flag plus two for the table's head: 20 flags make 22 newlines. A row in the
  // docs that the help does not list shows up here.
  EXPECT_EQ(std::count(markdown.begin(), markdown.end(), '\n'), listed + 2) << markdown;
  EXPECT_NE(help.find("--max-frame BYTES"), std::string::npos);
  EXPECT_NE(help.find("default: 1073741824 (1 GiB)"), std::string::npos);
  EXPECT_NE(help.find("one of: 31I, 40B, 45B, 46C, 700, unicode, noinfo"), std::string::npos);
}

// The first checks read a Config that no parser has touched, so the defaults have to come from its
// construction. The parse that follows changes the same object.
TEST(PartnerFlags, AConfigStartsAtTheTablesDefaults) {
  partner::Config c;
  EXPECT_EQ(c.host, "127.0.0.1");
  EXPECT_EQ(c.port, 0);
  EXPECT_EQ(c.sysid, "TVX");
  EXPECT_EQ(c.sysnr, "00");
  EXPECT_EQ(c.profile.name, "700");
  EXPECT_EQ(c.max_frame, 1073741824u);
  EXPECT_EQ(c.max_repository_bytes, 64u * 1024 * 1024);
  EXPECT_EQ(c.latency_ms, 0);
  // Seven days in seconds, 604800.
  EXPECT_EQ(c.tid_limits.retention_s, 7 * 86400);
  EXPECT_EQ(c.tid_limits.max_count, 1000000);
  EXPECT_EQ(c.hash_cost, "interactive");
  EXPECT_EQ(c.gateway_spin_us, 40);
  // 600000 is the highest latency taken, as 600001 is refused in the next test, and 0 is the
  // lowest spin. The number 07 must keep its zero, so it is held as text.
  ASSERT_TRUE(parse({"--users", "u.json", "--sysnr", "07", "--sysid", "Q1A", "--latency-ms", "600000",
                     "--gateway-spin-us", "0"},
                    c)
                  .ok());
  EXPECT_EQ(c.sysnr, "07");
  EXPECT_EQ(c.sysid, "Q1A");
  EXPECT_EQ(c.latency_ms, 600000);
  EXPECT_EQ(c.gateway_spin_us, 0);
}

TEST(PartnerFlags, BadCommandLinesSayWhatIsWrongNamingTheFlag) {
  struct Case {
    std::vector<std::string> args;
    // Only the start of the message; the parser may add to it, as it does with the list of known
    // profiles.
    const char *error;
  } cases[] = {
      {{"--users", "u.json", "--bogus"}, "unknown flag --bogus (rfc-partner --help lists them)"},
      {{"--users", "u.json", "--port", "80x"}, "--port must be 0 to 65535, not 80x"},
      {{"--users", "u.json", "--port", "70000"}, "--port must be 0 to 65535, not 70000"},
      {{"--users", "u.json", "--max-frame", "0"}, "--max-frame must be a number of bytes"},
      {{"--users", "u.json", "--profile", "99Z"}, "unknown profile 99Z (known: 31I,"},
      {{"--users", "u.json", "--sysnr", "123"}, "--sysnr must be two digits, 00 to 99, not 123"},
      {{"--users", "u.json", "--sysnr", "4"}, "--sysnr must be two digits, 00 to 99, not 4"},
      {{"--users", "u.json", "--sysid", "TOOLONG"}, "--sysid must be three upper-case letters or digits"},
      {{"--users", "u.json", "--sysid", "1AB"}, "--sysid must be three upper-case letters or digits"},
      {{"--users", "u.json", "--latency-ms", "600001"}, "--latency-ms must be 0 to 600000 milliseconds, not 600001"},
      {{"--users", "u.json", "--latency-ms", "-5"}, "--latency-ms must be 0 to 600000 milliseconds, not -5"},
      {{"--users", "u.json", "--gateway-spin-us", "1001"}, "--gateway-spin-us must be 0 to 1000 microseconds, not 1001"},
      {{"--users", "u.json", "--max-repository-bytes", "0"}, "--max-repository-bytes must be a number of bytes"},
      {{"--users", "u.json", "--cost", "cheap"}, "--cost must be interactive or min, not cheap"},
      {{"--users"}, "missing value for --users (FILE)"},
      {{"--users", "u.json", "--idle-timeout", "0"}, "--idle-timeout takes seconds,"},
      {{"--users", "u.json", "--idle-timeout", "25d"}, "--idle-timeout takes seconds,"},
      {{"--check"}, "--check needs at least one file"},
      {{"--users", "u.json", "--cost", "min"}, "--cost is taken with --hash-password only"},
      {{"--cost", "min"}, "--cost is taken with --hash-password only"},
      {{"--port", "1"}, "--users is required"},
      {{"--users", "u.json", "--admin", "127.0.0.1"}, "--admin takes HOST:PORT"},
      {{"--users", "u.json", "--admin", ":8080"}, "--admin takes HOST:PORT"},
      {{"--users", "u.json", "--admin", "127.0.0.1:65536"}, "--admin takes HOST:PORT"},
      {{"--users", "u.json", "--admin-allow", ",,"}, "--admin-allow needs at least one address"},
  };
  for (const auto &c : cases) {
    // A new Config for each case, so that no value from an earlier line can hide an error.
    partner::Config config;
    wire::Status parsed = parse(c.args, config);
    // The caller's mistake: the program's group, never a code that reads as ok.
    EXPECT_EQ(parsed.code(), wire::StatusCode::InvalidArgument) << c.error;
    // Searching backwards from position 0 can match only at the very start, so the result is 0 or
    // npos.
    EXPECT_EQ(parsed.text().rfind(c.error, 0), 0u) << parsed.text();
  }
  partner::Config config;
  wire::Status parsed = parse({"--check", "a.json", "b.json"}, config);
  ASSERT_TRUE(parsed.ok()) << parsed.text();
  EXPECT_EQ(config.check_files, (std::vector<std::string>{"a.json", "b.json"}));
  // Every argument after --check is a file, flags too.
  partner::Config after;
  ASSERT_TRUE(parse({"--check", "a.json", "--port", "1"}, after).ok());
  EXPECT_EQ(after.check_files, (std::vector<std::string>{"a.json", "--port", "1"}));
  partner::Config hashing;
  // The cost comes before the flag it depends on, so the parser can judge the pair only after
  // reading the whole line. Hashing also works without a users file.
  ASSERT_TRUE(parse({"--cost", "min", "--hash-password"}, hashing).ok());
  EXPECT_EQ(hashing.hash_cost, "min");
  parsed = parse({"--users", "u.json", "--admin", "127.0.0.1:0", "--admin-allow", "10.0.0.0/8,192.168.1.7"}, config);
  ASSERT_TRUE(parsed.ok()) << parsed.text();
  EXPECT_EQ(config.admin_host, "127.0.0.1");
  EXPECT_EQ(config.admin_port, 0);
  EXPECT_EQ(config.admin_allow, (std::vector<std::string>{"10.0.0.0/8", "192.168.1.7"}));
  // Two minutes become 120 seconds; 0 and 25d are among the refused values above.
  parsed = parse({"--users", "u.json", "--idle-timeout", "2m"}, config);
  ASSERT_TRUE(parsed.ok()) << parsed.text();
  EXPECT_EQ(config.idle_timeout_s, 120);
}

}  // namespace
