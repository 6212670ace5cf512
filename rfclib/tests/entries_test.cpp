// Names of the caller's entries as the answers are matched against them.
#include <gtest/gtest.h>

#include <string>

#include "rfclib/entries.h"

namespace {

// An answer's name matches an entry exactly when entry_name gives that name.
TEST(Entries, NamedAsEntryNameGivesTheName) {
  struct Case {
    const char *entry;
    unsigned int nlen;
    std::string name;
    bool named;
  };
  const Case cases[] = {
      {"RFCSI_EXPORT", 0, "RFCSI_EXPORT", true},        {"RFCSI_EXPORT", 12, "RFCSI_EXPORT", true},
      {"RFCSI_EXPORT", 5, "RFCSI", true},               {"RFCSI_EXPORT", 5, "RFCSI_EXPORT", false},
      {"AB\0CD", 5, "AB", true},                         {"AB", 0, "ABC", false},
      {"ABC", 0, "AB", false},                           {"AB", 0, std::string("AB\0", 3), false},
      {"", 0, "", true},                                 {"ABC", 0, "ABD", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.entry) + "/" + std::to_string(c.nlen) + " against " + c.name);
    EXPECT_EQ(rfclib::entry_named(c.entry, c.nlen, c.name), c.named);
    EXPECT_EQ(rfclib::entry_name(c.entry, c.nlen) == c.name, c.named);
  }
}

}  // namespace
