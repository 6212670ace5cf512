// Descriptors: the letter table, placement of items, lookups, snapshots.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "cal/internal.h"
#include "cal/tests/support.h"
#include "tests/layout_vectors.h"

namespace {

// Builds descriptors item by item and checks where the items land, what lookups find, what a
// snapshot copies out and which text a refusal leaves. The fixture holds a fresh descriptor per
// test and disarms the allocator's countdown afterwards; the later tests make descriptors of their
// own. Placement runs through much of it: an item goes to the running position, aligned for its
// type, unless offset_override places it, and the record length follows. The last test takes that
// path as the yardstick for cal_fce_record, which must make the same record in one pass.
class Descriptor : public ::testing::Test {
 protected:
  void SetUp() override { fce = __cal_fce_new("Z_TEST"); }
  void TearDown() override {
    cal_test_fail_alloc_after(-1);
    __cal_fce_free(fce);
  }
  std::string message() { return __cal_get_message(); }
  cal_fce *fce = nullptr;
};

TEST_F(Descriptor, NewDescriptorDefaults) {
  ASSERT_NE(fce, nullptr);
  EXPECT_STREQ(fce->name, "Z_TEST");
  EXPECT_STREQ(fce->release, "40B");
  EXPECT_EQ(fce->unicode, 0);
  // -1 means no override, so items go to the running position; -2 is refused as an offset further
  // down.
  EXPECT_EQ(fce->offset_override, -1);
  EXPECT_EQ(fce->ifaces, nullptr);
  EXPECT_EQ(fce->exception, nullptr);
}

TEST_F(Descriptor, LetterTable) {
  struct row {
    char given;
    int length, decimals;
    int type, stored_length, stored_decimals;
    char reported;
  };
  // Letters of fixed-size types ignore the given length and decimals: 'B' with 9 and 3 is stored
  // as 1 and 0. 'P' is the one type here that keeps decimals, and an unknown letter such as 'z'
  // becomes the character type with the given length. The reported letter is the canonical one, so
  // 'B' comes back as 'b' but 'c' as 'C'.
  const row rows[] = {
      {'B', 9, 3, TYPINT1, 1, 0, 'b'},  {'b', 0, 0, TYPINT1, 1, 0, 'b'},
      {'C', 7, 2, TYPC, 7, 0, 'C'},     {'c', 3, 0, TYPC, 3, 0, 'C'},
      {'z', 5, 0, TYPC, 5, 0, 'C'},     {'d', 12, 0, TYPDATE, 8, 0, 'D'},
      {'F', 3, 2, TYPFLOAT, 8, 0, 'F'}, {'i', 1, 0, TYPINT, 4, 0, 'I'},
      {'N', 6, 2, TYPNUM, 6, 0, 'N'},   {'p', 7, 3, TYPP, 7, 3, 'P'},
      {'S', 8, 0, TYPINT2, 2, 0, 's'},  {'s', 8, 0, TYPINT2, 2, 0, 's'},
      {'T', 0, 0, TYPTIME, 6, 0, 'T'},  {'x', 16, 4, TYPX, 16, 0, 'X'},
      {' ', 4, 0, TYPC, 4, 0, 'C'},  // the table type's letter is no field type
  };
  for (const row &r : rows) {
    // Lookups are case-sensitive, so P_B and P_b are two interfaces and each row starts with a new
    // one.
    std::string name = std::string("P_") + r.given;
    SCOPED_TRACE(name);
    ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, name.c_str(), "", r.given, r.length, r.decimals), 0);
    cal_item *item = __cal_find_iface(fce, name.c_str(), CAL_IMPORT)->items;
    EXPECT_EQ(item->type, r.type);
    EXPECT_EQ(item->length, r.stored_length);
    EXPECT_EQ(item->decimals, r.stored_decimals);
    EXPECT_EQ(__cal_item_type(fce, CAL_IMPORT, name.c_str(), ""), r.type);
    EXPECT_EQ(__cal_item_length(fce, CAL_IMPORT, name.c_str(), ""), r.stored_length);
    cal_iinfo *info = __cal_fce_getinterface(fce, name.c_str(), CAL_IMPORT);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info[0].typeinfo[0].letter, r.reported);
    __cal_fce_freeinterface(info);
  }
}

TEST_F(Descriptor, OffsetsAndRecordLengths) {
  struct field {
    char letter;
    int length, decimals, offset;
  };
  struct layout {
    const char *what;
    std::vector<field> fields;
    int record_length;
  };
  const std::vector<layout> layouts = {
      {"C3+I", {{'C', 3, 0, 0}, {'I', 0, 0, 4}}, 8},
      {"C10", {{'C', 10, 0, 0}}, 10},
      {"C1+C2", {{'C', 1, 0, 0}, {'C', 2, 0, 1}}, 8},
      {"C3+F", {{'C', 3, 0, 0}, {'F', 0, 0, 8}}, 16},
      {"C1+P5 unaligned", {{'C', 1, 0, 0}, {'P', 5, 2, 1}}, 8},
      {"C1+s+b+I", {{'C', 1, 0, 0}, {'s', 0, 0, 2}, {'b', 0, 0, 4}, {'I', 0, 0, 8}}, 16},
      {"X3+N2+D", {{'X', 3, 0, 0}, {'N', 2, 0, 3}, {'D', 0, 0, 5}}, 16},
      {"C8+C8", {{'C', 8, 0, 0}, {'C', 8, 0, 8}}, 16},
  };
  for (const layout &l : layouts) {
    SCOPED_TRACE(l.what);
    int i = 0;
    for (const field &f : l.fields) {
      std::string item = "F" + std::to_string(i++);
      ASSERT_EQ(__cal_fce_interface(fce, CAL_EXPORT, l.what, item.c_str(), f.letter, f.length, f.decimals), 0);
    }
    cal_iface *iface = __cal_find_iface(fce, l.what, CAL_EXPORT);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->item_count, static_cast<int>(l.fields.size()));
    i = 0;
    for (cal_item *item = iface->items; item; item = item->next) EXPECT_EQ(item->offset, l.fields[i++].offset);
    EXPECT_EQ(iface->record_length, l.record_length);
  }
}

TEST_F(Descriptor, OverrideKeepsEveryItemInsideTheRecord) {
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "A", 'C', 3, 0), 0);
  fce->offset_override = 20;
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "B", 'I', 0, 0), 0);
  fce->offset_override = -1;
  cal_iface *iface = __cal_find_iface(fce, "S", CAL_IMPORT);
  EXPECT_EQ(iface->items->next->offset, 20);
  EXPECT_EQ(iface->record_length, 24);

  // Placed by the running position, which does not count the override; the
  // record still reaches the end of B.
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "C", 'C', 2, 0), 0);
  // A ends at 3 and B counts as if placed at 4, so the running position is 8. C ends at 10, which
  // would round up to 16; the record must not shrink below B's end at 24.
  EXPECT_EQ(iface->items->next->next->offset, 8);
  EXPECT_EQ(iface->record_length, 24);

  // A single explicitly placed item keeps the exact sum.
  fce->offset_override = 20;
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "ONE", "", 'C', 5, 0), 0);
  // 20 + 5 gives 25, with no rounding up to 8.
  EXPECT_EQ(__cal_find_iface(fce, "ONE", CAL_IMPORT)->record_length, 25);
}

TEST_F(Descriptor, ItemsOutsideAnyRecordAreRefused) {
  struct row {
    int override;
    char letter;
    int length;
    const char *text;
  };
  // -2 is not the no-override mark and lies before the record. A character item takes its length
  // as given, so a negative one has nothing to replace it. INT_MAX - 2 plus 4 would overflow the
  // int that holds the end of the item.
  const row rows[] = {
      {-2, 'C', 4, "CALDBG: Invalid offset -2 or length 4 for item BAD, __cal_fce_interface()"},
      {-1, 'C', -3, "CALDBG: Invalid offset -1 or length -3 for item BAD, __cal_fce_interface()"},
      {INT_MAX - 2, 'C', 4,
       "CALDBG: Invalid offset 2147483645 or length 4 for item BAD, __cal_fce_interface()"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    fce->offset_override = r.override;
    EXPECT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "P", "BAD", r.letter, r.length, 0), -1);
    EXPECT_EQ(message(), r.text);
    // A refused first item must not leave its interface behind, or an empty P would stay in the
    // descriptor.
    EXPECT_EQ(fce->ifaces, nullptr);
  }
  // Fixed-size types take their own length, so a negative given one is harmless.
  fce->offset_override = -1;
  EXPECT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "P", "OK", 'I', -3, 0), 0);
  EXPECT_EQ(message(), "");
}

TEST_F(Descriptor, LongNamesAreCutAndStayInOneInterface) {
  const std::string longer = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // 36
  const std::string cut = longer.substr(0, 30);
  cal_fce *named = __cal_fce_new(longer.c_str());
  EXPECT_EQ(named->name, cut);
  __cal_fce_free(named);

  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, longer.c_str(), (longer + "1").c_str(), 'C', 4, 0), 0);
  // The second addition gives the long name again and must meet the interface stored under its
  // first 30 characters; compared uncut, it would open a second interface.
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, longer.c_str(), "SECOND", 'C', 4, 0), 0);
  EXPECT_EQ(__cal_count_ifaces(fce, CAL_KIND_ANY), 1);
  // Adding cuts the name but looking up does not, so a caller has to search by the name as stored.
  EXPECT_EQ(__cal_find_iface(fce, longer.c_str(), CAL_TABLE), nullptr);
  cal_iface *iface = __cal_find_iface(fce, cut.c_str(), CAL_TABLE);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->item_count, 2);
  EXPECT_EQ(iface->items->name, cut);
  EXPECT_EQ(__cal_item_length(fce, CAL_TABLE, cut.c_str(), cut.c_str()), 4);
}

TEST_F(Descriptor, LookupRules) {
  ASSERT_EQ(__cal_fce_interface(fce, CAL_EXPORT, "NAME", "", 'C', 1, 0), 0);
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "NAME", "", 'C', 2, 0), 0);
  ASSERT_EQ(__cal_fce_interface(fce, 0, "FREE", "", 'C', 3, 0), 0);
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "ROWS", "A", 'C', 4, 0), 0);

  EXPECT_EQ(__cal_count_ifaces(fce, CAL_KIND_ANY), 4);  // same name, another kind: a new one
  EXPECT_EQ(__cal_count_ifaces(fce, CAL_IMPORT), 1);
  EXPECT_EQ(__cal_find_iface(fce, "Name", CAL_EXPORT), nullptr);  // case-sensitive
  EXPECT_EQ(__cal_find_iface(fce, "NAME", CAL_IMPORT)->record_length, 2);
  EXPECT_EQ(__cal_find_iface(fce, "FREE", CAL_EXPORT)->kind, 0);  // kind 0 found by any kind
  EXPECT_EQ(__cal_find_iface(fce, "NAME", 0), nullptr);           // kind 0 finds only kind 0
  EXPECT_NE(__cal_find_iface(fce, "FREE", 0), nullptr);

  EXPECT_EQ(__cal_nth_iface(fce, CAL_KIND_ANY, 2)->name, std::string("FREE"));
  EXPECT_EQ(__cal_nth_iface(fce, CAL_IMPORT, 0)->name, std::string("NAME"));
  EXPECT_EQ(__cal_nth_iface(fce, CAL_IMPORT, 1), nullptr);
  EXPECT_EQ(__cal_nth_iface(fce, CAL_KIND_ANY, 4), nullptr);

  int offset = -5;
  EXPECT_EQ(__cal_find_item(__cal_find_iface(fce, "ROWS", CAL_TABLE)->items, "B", &offset), nullptr);
  EXPECT_EQ(offset, 0);

  cal_message_set("stale");
  // A miss here is told by the return value alone: the stale text is cleared and none is put in
  // its place.
  EXPECT_EQ(__cal_item_type(fce, CAL_TABLE, "ROWS", "NOPE"), CAL_NO_TYPE);
  EXPECT_EQ(message(), "");
  EXPECT_EQ(__cal_item_length(fce, CAL_TABLE, "NOPE", "A"), 0);
  EXPECT_EQ(__cal_item_type(nullptr, CAL_TABLE, "ROWS", "A"), CAL_NO_TYPE);
}

TEST_F(Descriptor, Snapshots) {
  // A null name asks for all interfaces. Even with none, the result is an array to be freed, ended
  // by a record whose name is null.
  cal_iinfo *empty = __cal_fce_getinterface(fce, nullptr, CAL_IMPORT);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0].name, nullptr);
  __cal_fce_freeinterface(empty);

  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "SCALAR", "", 'N', 4, 0), 0);
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "ROWS", "A", 'C', 3, 0), 0);
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "ROWS", "B", 'P', 4, 2), 0);
  ASSERT_EQ(__cal_fce_optional(fce, CAL_IMPORT, "SCALAR", 1), 0);

  cal_iinfo *all = __cal_fce_getinterface(fce, nullptr, CAL_EXPORT);  // kind unused
  ASSERT_NE(all, nullptr);
  EXPECT_STREQ(all[0].name, "SCALAR");
  EXPECT_EQ(all[0].kind, CAL_IMPORT);
  EXPECT_EQ(all[0].optional, 1);
  EXPECT_EQ(all[0].item_count, 1);
  EXPECT_STREQ(all[0].typeinfo[0].name, "");
  EXPECT_EQ(all[0].typeinfo[0].offset, 0);
  EXPECT_STREQ(all[1].name, "ROWS");
  EXPECT_EQ(all[1].record_length, 8);
  EXPECT_EQ(all[1].typeinfo[1].letter, 'P');
  EXPECT_EQ(all[1].typeinfo[1].length, 4);
  EXPECT_EQ(all[1].typeinfo[1].decimals, 2);
  EXPECT_EQ(all[1].typeinfo[1].offset, 3);
  EXPECT_EQ(all[2].name, nullptr);
  __cal_fce_freeinterface(all);

  EXPECT_EQ(__cal_fce_getinterface(fce, "ROWS", CAL_IMPORT), nullptr);
  EXPECT_EQ(message(), "CALDBG: Interface ROWS not found, __cal_fce_getinterface()");
  EXPECT_EQ(__cal_fce_getinterface(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(message(), "CALDBG: Null parameter fce, __cal_fce_getinterface()");

  // An item array that cannot be had leaves an empty record and goes on.
  cal_test_fail_alloc_after(1);
  // The one permitted allocation goes to the array of records, and the next one, for SCALAR's
  // items, fails. The countdown is then disarmed, so ROWS gets its two items. A reader must
  // therefore look at item_count before using typeinfo.
  cal_iinfo *partial = __cal_fce_getinterface(fce, nullptr, 0);
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(message(), "CALDBG: Memory allocation error for iinfo.typeinfo, __cal_fce_getinterface()");
  EXPECT_EQ(partial[0].item_count, 0);
  EXPECT_EQ(partial[0].typeinfo, nullptr);
  EXPECT_EQ(partial[1].item_count, 2);
  __cal_fce_freeinterface(partial);
}

TEST_F(Descriptor, OptionalAndKeepBlanks) {
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "C", 'C', 3, 0), 0);
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "N", 'N', 3, 0), 0);
  EXPECT_EQ(__cal_fce_optional(fce, CAL_IMPORT, "S", 7), 0);
  EXPECT_EQ(__cal_find_iface(fce, "S", CAL_IMPORT)->optional, 7);  // stored unchanged
  EXPECT_EQ(__cal_fce_optional(fce, CAL_EXPORT, "S", 1), -1);
  EXPECT_EQ(message(), "CALDBG: Can't find interface name S, __cal_fce_optional()");

  cal_message_set("kept");
  // The mark goes on the character item and not on the numeric text, and an earlier message
  // survives the call.
  __cal_fce_keep_blanks(fce);
  EXPECT_EQ(message(), "kept");
  cal_item *items = __cal_find_iface(fce, "S", CAL_IMPORT)->items;
  EXPECT_EQ(items->keep_blanks, 1);
  EXPECT_EQ(items->next->keep_blanks, 0);
}

TEST_F(Descriptor, NullArgumentMessages) {
  EXPECT_EQ(__cal_fce_interface(nullptr, 1, "A", "", 'C', 1, 0), -1);
  EXPECT_EQ(message(), "CALDBG: Null parameter name or fce, __cal_fce_interface()");
  EXPECT_EQ(__cal_fce_interface(fce, 1, nullptr, "", 'C', 1, 0), -1);
  EXPECT_EQ(message(), "CALDBG: Null parameter name or fce, __cal_fce_interface()");
  EXPECT_EQ(__cal_fce_optional(fce, 1, nullptr, 1), -1);
  EXPECT_EQ(message(), "CALDBG: Null parameter name or fce, __cal_fce_optional()");

  cal_test_fail_alloc_after(0);
  // The first allocation is the interface itself. When it fails, the descriptor must still be
  // empty, with nothing half-made linked in.
  EXPECT_EQ(__cal_fce_interface(fce, 1, "A", "", 'C', 1, 0), -1);
  EXPECT_EQ(message(), "CALDBG: Memory allocation error for iface, __cal_fce_interface()");
  EXPECT_EQ(fce->ifaces, nullptr);
}

TEST_F(Descriptor, TypeElementsFollowTheItems) {
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "T", "A", 'C', 3, 0), 0);
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "T", "B", 'P', 6, 2), 0);
  cal_iface *iface = __cal_find_iface(fce, "T", CAL_TABLE);
  RFC_TYPE_ELEMENT *elements = __cal_build_defarray(iface->items, 3);  // more than there are
  ASSERT_NE(elements, nullptr);
  // Compares addresses, not text: the elements borrow the items' names, so the array must not be
  // used after the items are gone.
  EXPECT_EQ(elements[0].name, iface->items->name);
  EXPECT_EQ(elements[1].type, static_cast<unsigned>(TYPP));
  EXPECT_EQ(elements[1].length, 6u);
  EXPECT_EQ(elements[1].decimals, 2u);
  // The item itself lies at 3 but the element says 0: the offset is not passed on.
  EXPECT_EQ(elements[1].offset, 0u);
  EXPECT_EQ(elements[2].name, nullptr);
  cal_free(elements);
}

TEST(NameText, ToupperAndBoundedCopy) {
  // '{' is the character right after 'z', and the byte e4 lies outside ASCII: they catch a
  // conversion whose range is too wide or depends on the locale.
  char text[] = "abc_z\xe4{1";
  EXPECT_EQ(__cal_toupper(text), text);
  EXPECT_STREQ(text, "ABC_Z\xe4{1");
  EXPECT_EQ(__cal_toupper(nullptr), nullptr);

  char dest[6];
  // Filled with x so that bytes the copy leaves untouched show up. With size 5 the destination
  // needs 6 bytes, as the last one holds the terminator.
  std::memset(dest, 'x', sizeof dest);
  bounded_copy(dest, "ab", 5);
  EXPECT_EQ(std::memcmp(dest, "ab\0\0\0\0", 6), 0);
  bounded_copy(dest, "abcdefgh", 5);
  EXPECT_STREQ(dest, "abcde");
}

}  // namespace

// The layout that the library and the partner give the same records.
TEST(Layout, SharedVectors) {
  for (const layout_vector &v : layout_vectors()) {
    cal_fce *fce = __cal_fce_new("Z_LAYOUT");
    for (const layout_field &f : v.fields) {
      // Named after the expected offset, which keeps the names apart as long as no two fields
      // share an offset.
      std::string item = std::string("F") + std::to_string(f.offset);
      ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, v.name, item.c_str(), f.letter, f.length, f.decimals), 0);
    }
    cal_iinfo *info = __cal_fce_getinterface(fce, v.name, CAL_IMPORT);
    ASSERT_NE(info, nullptr) << v.name;
    EXPECT_EQ(info[0].record_length, v.record_length) << v.name;
    ASSERT_EQ(info[0].item_count, static_cast<int>(v.fields.size())) << v.name;
    for (std::size_t i = 0; i < v.fields.size(); ++i) {
      EXPECT_EQ(info[0].typeinfo[i].offset, v.fields[i].offset) << v.name << " field " << i;
      EXPECT_EQ(info[0].typeinfo[i].letter, v.fields[i].letter) << v.name << " field " << i;
      EXPECT_EQ(__cal_item_type(fce, CAL_IMPORT, v.name, info[0].typeinfo[i].name), v.fields[i].code) << v.name;
    }
    __cal_fce_freeinterface(info);
    __cal_fce_free(fce);
  }
}

namespace {

// What a descriptor holds, interface by interface and item by item, with
// what lookups by name find.
std::string described(cal_fce *fce) {
  std::string out;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) {
    out += std::string(iface->name) + "/" + std::to_string(iface->kind) + " " + std::to_string(iface->record_length) +
           ":";
    for (cal_item *item = iface->items; item; item = item->next) {
      int found = -1;
      // Gives the offset of the first item with this name. For a repeated name the number in
      // brackets can differ from the item's own offset after the @, so a wrong index shows in the
      // text.
      cal_find_item_in(iface, item->name, &found);
      out += " " + std::string(item->name) + "=" + std::to_string(item->type) + "," + std::to_string(item->length) +
             "," + std::to_string(item->decimals) + "@" + std::to_string(item->offset) + "(" +
             std::to_string(found) + ")";
    }
    out += "\n";
  }
  return out;
}

cal_item_decl decl(const char *name, char letter, int length, int decimals, int offset) {
  cal_item_decl d{};
  // d is zeroed and the copy stops one byte short, so the name stays terminated even when it is
  // cut.
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.letter = letter;
  d.length = length;
  d.decimals = decimals;
  d.offset = offset;
  return d;
}

}  // namespace

// A record described whole is the record that adding its items one by one
// makes, also where that path moves items (repeated names, an existing
// interface) or skips one; and the next item added lands in the same place.
TEST_F(Descriptor, RecordAtOnceIsItemByItem) {
  struct row {
    const char *label;
    bool existing;  // the interface has an item already
    std::vector<cal_item_decl> items;
  };
  // In the second row the items go to 0, 8 and 16. In the refused row the offset -2 stops BAD,
  // while A and C must still be added and the result must be -1.
  const row rows[] = {
      {"explicit offsets", false, {decl("A", 'C', 3, 0, 0), decl("B", 'P', 5, 2, 3), decl("C", 'I', 4, 0, 8)}},
      {"placed and aligned", false, {decl("A", 'C', 1, 0, -1), decl("F", 'F', 0, 0, -1), decl("S", 's', 0, 0, -1)}},
      {"offset beyond the running position", false, {decl("A", 'C', 2, 0, 0), decl("B", 'C', 2, 0, 40)}},
      {"single item", false, {decl("", 'N', 7, 0, 0)}},
      {"names repeat", false, {decl("A", 'C', 2, 0, 0), decl("B", 'C', 2, 0, 2), decl("A", 'C', 4, 0, 4)}},
      {"interface exists", true, {decl("B", 'C', 2, 0, 10), decl("C", 'C', 1, 0, 12)}},
      {"a refused item", false, {decl("A", 'C', 2, 0, 0), decl("BAD", 'C', 4, 0, -2), decl("C", 'C', 1, 0, 2)}},
      {"nothing", false, {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.label);
    cal_fce *whole = __cal_fce_new("Z_WHOLE"), *single = __cal_fce_new("Z_SINGLE");
    for (cal_fce *f : {whole, single}) {
      ASSERT_EQ(__cal_fce_interface(f, CAL_IMPORT, "OTHER", "", 'C', 1, 0), 0);
      if (r.existing) {
        ASSERT_EQ(__cal_fce_interface(f, CAL_TABLE, "REC", "A", 'C', 4, 0), 0);
      }
    }
    int rc_single = 0;
    for (const cal_item_decl &d : r.items) {
      // The override is set before each item, which cal_fce_record must match from the
      // declarations; -1 lets the item follow the running position.
      single->offset_override = d.offset;
      // Goes on after a refused item, since cal_fce_record skips such an item and still adds the
      // others.
      if (__cal_fce_interface(single, CAL_TABLE, "REC", d.name, d.letter, d.length, d.decimals) != 0) rc_single = -1;
    }
    single->offset_override = -1;
    EXPECT_EQ(cal_fce_record(whole, CAL_TABLE, "REC", r.items.data(), static_cast<int>(r.items.size())), rc_single);
    // The one-pass path must not leave an item's offset behind as the override, or it would place
    // the next item added.
    EXPECT_EQ(whole->offset_override, -1);
    // The running position is not part of the description, so one more item is added to show it:
    // NEXT lands elsewhere if the two descriptors differ there.
    for (cal_fce *f : {whole, single}) ASSERT_EQ(__cal_fce_interface(f, CAL_TABLE, "REC", "NEXT", 'I', 0, 0), 0);
    EXPECT_EQ(described(whole), described(single));
    __cal_fce_free(whole);
    __cal_fce_free(single);
  }
}

namespace {

// The lookup rules as a walk of the lists states them: the first interface
// in list order of that name whose kind is the one asked for or 0 (exactly
// that kind for the interface an item joins), the first item of that name.
cal_iface *walked_iface(cal_fce *fce, const char *name, int kind, bool exact) {
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next)
    if (std::strcmp(iface->name, name) == 0 && (iface->kind == kind || (!exact && iface->kind == 0))) return iface;
  return nullptr;
}

cal_item *walked_item(cal_iface *iface, const char *name) {
  for (cal_item *item = iface->items; item; item = item->next)
    if (std::strcmp(item->name, name) == 0) return item;
  return nullptr;
}

// Every lookup the layer makes, for every name asked about and every kind,
// finds what the walk finds.
void expect_lookups_follow_the_lists(cal_fce *fce, const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    for (int kind = 0; kind <= 3; ++kind) {
      SCOPED_TRACE(name + " kind " + std::to_string(kind));
      EXPECT_EQ(__cal_find_iface(fce, name.c_str(), kind), walked_iface(fce, name.c_str(), kind, false));
      EXPECT_EQ(cal_exact_iface(fce, kind, name.c_str()), walked_iface(fce, name.c_str(), kind, true));
    }
  }
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) {
    bool distinct = true;
    for (cal_item *item = iface->items; item; item = item->next) distinct &= walked_item(iface, item->name) == item;
    EXPECT_EQ(__cal_iface_names_distinct(iface), distinct ? 1 : 0) << iface->name;
    for (const std::string &name : names) {
      int offset = -1;
      cal_item *walked = walked_item(iface, name.c_str());
      EXPECT_EQ(cal_find_item_in(iface, name.c_str(), &offset), walked) << iface->name << " " << name;
      EXPECT_EQ(offset, walked ? walked->offset : 0);
    }
  }
}

}  // namespace

// The indexes of interfaces and items against the walk of their lists after
// each kind of change: items and interfaces added (past every size the
// indexes grow at), names repeated and names cut to 30, and a descriptor
// freed and made again with other names in the memory the first one had.
TEST(Lookups, TheIndexesFindWhatTheListsHold) {
  const std::string longer(40, 'L');
  std::vector<std::string> names = {"", "A", "B", "P0", "P7", "NAME", "Name", "FREE", longer, longer.substr(0, 30)};
  for (int i = 0; i < 40; ++i) names.push_back("P" + std::to_string(i));
  cal_fce *fce = __cal_fce_new("Z_LOOKUPS");
  auto add = [&](int kind, const std::string &iface, const std::string &item) {
    ASSERT_EQ(__cal_fce_interface(fce, kind, iface.c_str(), item.c_str(), 'C', 2, 0), 0);
    expect_lookups_follow_the_lists(fce, names);
  };
  add(CAL_EXPORT, "NAME", "");
  add(0, "NAME", "A");          // same name, unclassified: found by any kind that has none of its own
  add(CAL_IMPORT, "NAME", "A");  // and now one of its own, later in the list
  add(0, "FREE", "A");
  add(CAL_TABLE, longer, "A");  // stored cut: the long name finds nothing, its first 30 characters find it
  add(CAL_TABLE, longer, "B");
  for (int i = 0; i < 40; ++i) add(i % 4, "P" + std::to_string(i), "P" + std::to_string(i % 7));
  for (int i = 0; i < 40; ++i) add(CAL_IMPORT, "P1", "P" + std::to_string(i % 30));  // repeats from the 31st on
  __cal_fce_free(fce);

  // The same memory again, other names in it: nothing of the first is found.
  fce = __cal_fce_new("Z_AGAIN");
  for (int i = 0; i < 20; ++i) add(CAL_EXPORT, "P" + std::to_string(i + 20), "B");
  EXPECT_EQ(__cal_find_iface(fce, "NAME", CAL_IMPORT), nullptr);
  __cal_fce_free(fce);
}
