/*
 * Installs structure descriptions through RfcInstallStructure and reads each back with
 * find_structure, comparing field offsets, lengths and handles with expected numbers. The
 * installed structures outlive a single test, so the tests use different names; a handle stays
 * valid for its name when the description is replaced. Refused descriptions are checked from the
 * other side: the error record names the cause, and a scan over the handles shows that nothing was
 * installed.
 */
#include "rfclib/structure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rfc/rfc.h"
#include "tests/layout_vectors.h"

namespace {

RFC_ERROR_INFO last_error() {
  RFC_ERROR_INFO e;
  RfcLastError(&e);
  return e;
}

// One layout case: offsets holds one entry per element. length is the end of the last field, while
// record_length may add padding: fields of 1 and 2 bytes give length 3 but record length 8. A lone
// 10-byte field keeps 10 for both.
struct Placement {
  const char *name;
  std::vector<RFC_TYPE_ELEMENT> elements;
  std::vector<unsigned> offsets;
  unsigned length;
  unsigned record_length;
};

// The handle a structure of this name is installed under, 0 for none.
// Handles are dense from RFC_TYPE_HANDLE_BASE, so every installed one is seen.
RFC_TYPEHANDLE installed_under(const std::string &name) {
  rfclib::Structure s;
  for (RFC_TYPEHANDLE h = RFC_TYPE_HANDLE_BASE; rfclib::find_structure(h, s); ++h)
    if (s.name == name) return h;
  return 0;
}

// An offset of 0 leaves the placing to the library; any other value is taken as an explicit
// offset.
RFC_TYPE_ELEMENT el(const char *name, unsigned type, unsigned length, unsigned decimals = 0, unsigned offset = 0) {
  return RFC_TYPE_ELEMENT{name, type, length, decimals, offset};
}

class StructurePlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(StructurePlacement, OffsetsAndLengths) {
  // A copy, because GetParam gives a const reference and the element pointer below must be
  // non-const.
  Placement c = GetParam();
  RFC_TYPEHANDLE h = 0;
  RFC_TYPE_ELEMENT none{};  // entries 0 still needs an array
  // An empty vector's data() may be null, and a null array is refused even with 0 entries, as the
  // no_elements_zero case shows.
  RFC_TYPE_ELEMENT *elements = c.elements.empty() ? &none : c.elements.data();
  ASSERT_EQ(RfcInstallStructure(c.name, elements, unsigned(c.elements.size()), &h), RFC_OK);
  EXPECT_GE(h, RFC_TYPE_HANDLE_BASE);
  rfclib::Structure s;
  ASSERT_TRUE(rfclib::find_structure(h, s));
  EXPECT_EQ(s.handle, h);
  EXPECT_EQ(s.name, c.name);
  // Stops here on a mismatch, since the loop indexes s.fields by the expected count.
  ASSERT_EQ(s.fields.size(), c.offsets.size());
  for (std::size_t i = 0; i < c.offsets.size(); ++i) {
    EXPECT_EQ(s.fields[i].offset, c.offsets[i]) << "field " << i;
    EXPECT_EQ(s.fields[i].name, c.elements[i].name);
    EXPECT_EQ(s.fields[i].type, c.elements[i].type);
    EXPECT_EQ(s.fields[i].length, c.elements[i].length);
    EXPECT_EQ(s.fields[i].decimals, c.elements[i].decimals);
  }
  EXPECT_EQ(s.length, c.length);
  EXPECT_EQ(s.record_length, c.record_length);
}

// Integers and floats move up to a multiple of their size, the other types follow directly: after
// 3 characters a 4-byte integer goes to 4 and an 8-byte float to 8, but after 1 character a packed
// number stays at 1. In P_EXPLICIT, A covers 10 to 12, so B goes from 13 up to 16 and ends at 20,
// and the record is padded to 24.
INSTANTIATE_TEST_SUITE_P(
    All, StructurePlacement,
    ::testing::Values(
        Placement{"P_C3_I", {el("A", TYPC, 3), el("B", TYPINT, 4)}, {0, 4}, 8, 8},
        Placement{"P_C10", {el("A", TYPC, 10)}, {0}, 10, 10},
        Placement{"P_C1_C2", {el("A", TYPC, 1), el("B", TYPC, 2)}, {0, 1}, 3, 8},
        Placement{"P_C3_F", {el("A", TYPC, 3), el("B", TYPFLOAT, 8)}, {0, 8}, 16, 16},
        Placement{"P_C1_S", {el("A", TYPC, 1), el("B", TYPINT2, 2)}, {0, 2}, 4, 8},
        Placement{"P_C1_P", {el("A", TYPC, 1), el("B", TYPP, 5, 2)}, {0, 1}, 6, 8},
        Placement{"P_C1_B_I", {el("A", TYPC, 1), el("B", TYPINT1, 1), el("C", TYPINT, 4)}, {0, 1, 4}, 8, 8},
        Placement{"P_UNALIGNED",
                  {el("D", TYPDATE, 8), el("T", TYPTIME, 6), el("N", TYPNUM, 3), el("X", TYPX, 1)},
                  {0, 8, 14, 17},
                  18,
                  24},
        Placement{"P_F_AFTER_F", {el("A", TYPFLOAT, 8), el("B", TYPC, 1), el("C", TYPFLOAT, 8)}, {0, 8, 16}, 24, 24},
        // An explicit offset is kept; the next placed field follows its end.
        Placement{"P_EXPLICIT", {el("A", TYPC, 3, 0, 10), el("B", TYPINT, 4)}, {10, 16}, 20, 24},
        Placement{"P_EMPTY", {}, {}, 0, 0}));

TEST(Structure, SameNameReplacesAndKeepsHandle) {
  RFC_TYPE_ELEMENT first[] = {el("A", TYPC, 4)};
  RFC_TYPE_ELEMENT second[] = {el("A", TYPC, 2), el("B", TYPINT, 4)};
  RFC_TYPEHANDLE h1 = 0, h2 = 0, other = 0;
  ASSERT_EQ(RfcInstallStructure("REPLACED", first, 1, &h1), RFC_OK);
  // A structure installed in between shows that the first handle is found by name and is not just
  // the latest one given out.
  ASSERT_EQ(RfcInstallStructure("OTHER", first, 1, &other), RFC_OK);
  ASSERT_EQ(RfcInstallStructure("REPLACED", second, 2, &h2), RFC_OK);
  EXPECT_EQ(h1, h2);
  EXPECT_NE(h1, other);
  rfclib::Structure s;
  ASSERT_TRUE(rfclib::find_structure(h1, s));
  ASSERT_EQ(s.fields.size(), 2u);
  EXPECT_EQ(s.fields[1].name, "B");
  EXPECT_EQ(s.fields[1].offset, 4u);
  // The scan returns the lowest handle with the name, so h1 here means that no earlier handle
  // carries it.
  EXPECT_EQ(installed_under("REPLACED"), h1);
  EXPECT_EQ(installed_under("NEVER_INSTALLED"), 0u);
}

// Installing the same description again is answered from what is installed;
// a description that differs in any one detail must still replace it.
TEST(Structure, ReinstallReplacesWhenAnyDetailDiffers) {
  // A ends at 3 and the packed B follows there unaligned, so the base description is 8 bytes long.
  const RFC_TYPE_ELEMENT base[] = {el("A", TYPC, 3), el("B", TYPP, 5, 2)};
  struct Change {
    const char *label;
    RFC_TYPE_ELEMENT second;
    unsigned offset;  // of the second field once installed
  };
  // Each entry changes one aspect of B, except "same". Turning B into an integer also moves it
  // from 3 to 4. The last entry asks for the offset B would get anyway, so its layout equals the
  // base.
  const Change changes[] = {
      {"same", el("B", TYPP, 5, 2), 3},          {"name", el("C", TYPP, 5, 2), 3},
      {"type", el("B", TYPINT, 4), 4},          {"length", el("B", TYPP, 6, 2), 3},
      {"decimals", el("B", TYPP, 5, 1), 3},      {"explicit offset", el("B", TYPP, 5, 2, 7), 7},
      {"explicit offset as placed", el("B", TYPP, 5, 2, 3), 3},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.label);
    RFC_TYPE_ELEMENT first[] = {base[0], base[1]}, again[] = {base[0], c.second};
    RFC_TYPEHANDLE h1 = 0, h2 = 0;
    // Puts the base back in each round, so the second install is always compared with it and not
    // with the previous round's change.
    ASSERT_EQ(RfcInstallStructure("REINSTALLED", first, 2, &h1), RFC_OK);
    ASSERT_EQ(RfcInstallStructure("REINSTALLED", again, 2, &h2), RFC_OK);
    EXPECT_EQ(h1, h2);
    rfclib::Structure s;
    ASSERT_TRUE(rfclib::find_structure(h2, s));
    ASSERT_EQ(s.fields.size(), 2u);
    EXPECT_EQ(s.fields[1].name, c.second.name);
    EXPECT_EQ(s.fields[1].type, c.second.type);
    EXPECT_EQ(s.fields[1].length, c.second.length);
    EXPECT_EQ(s.fields[1].decimals, c.second.decimals);
    EXPECT_EQ(s.fields[1].offset, c.offset);
    // The structure ends with its second field: an explicit offset of 7 and 5 bytes give 12.
    EXPECT_EQ(s.length, c.offset + c.second.length);
  }
}

TEST(Structure, UnknownHandlesAreNotFound) {
  rfclib::Structure s;
  // A built-in type code is no structure handle, and the failed lookup also fills the error
  // record.
  EXPECT_FALSE(rfclib::find_structure(TYPC, s));
  EXPECT_STREQ(last_error().key, "RFC_INVALID_HANDLE");
  EXPECT_FALSE(rfclib::find_structure(RFC_TYPE_HANDLE_BASE + 1000000u, s));
  EXPECT_FALSE(rfclib::find_structure(0xFFFFFFFFu, s));
}

// One refused call. entries is kept apart from the vector's size so that a case can announce two
// fields and pass no array; message_part need only occur somewhere in the message.
struct Refusal {
  const char *label;
  const char *name;
  std::vector<RFC_TYPE_ELEMENT> elements;
  bool null_elements;
  unsigned entries;
  bool null_handle;
  const char *message_part;
};

class StructureRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(StructureRefusal, InvalidParameter) {
  Refusal c = GetParam();
  // A recognizable value that must survive: a refused install leaves the caller's handle
  // untouched.
  RFC_TYPEHANDLE h = 4242;
  RFC_RC rc = RfcInstallStructure(c.name, c.null_elements ? nullptr : c.elements.data(), c.entries,
                                  c.null_handle ? nullptr : &h);
  EXPECT_EQ(rc, RFC_INVALID_PARAMETER);
  EXPECT_EQ(h, 4242u);
  // Copied before installed_under runs, because its scan ends with a failed lookup, which can
  // overwrite the error record.
  auto e = last_error();
  EXPECT_STREQ(e.key, "RFC_INVALID_PARAMETER");
  EXPECT_NE(std::string(e.message).find(c.message_part), std::string::npos) << e.message;
  // A null name can't become the std::string that the scan takes.
  if (c.name) {
    EXPECT_EQ(installed_under(c.name), 0u);
  }
}

// Field numbers in the messages count from 1. In too_long, 0xFFFFFFF0 + 0x20 would wrap to 0x10 in
// 32 bits, so the overflow has to be noticed at the second field rather than yield a tiny
// structure.
INSTANTIATE_TEST_SUITE_P(
    All, StructureRefusal,
    ::testing::Values(
        Refusal{"null_name", nullptr, {el("A", TYPC, 1)}, false, 1, false, "no structure name"},
        Refusal{"no_elements_zero", "R_NOELEM0", {}, true, 0, false, "R_NOELEM0"},
        Refusal{"no_elements_two", "R_NOELEM2", {}, true, 2, false, "R_NOELEM2"},
        Refusal{"table_type", "R_TAB", {el("A", TYPC, 1), el("INNER", TYPTABH, 8)}, false, 2, false, "field 2 (INNER)"},
        Refusal{"type_11", "R_T11", {el("ODD", 11, 1)}, false, 1, false, "field 1 (ODD)"},
        Refusal{"type_99", "R_T99", {el("WEIRD", 99, 1)}, false, 1, false, "type code 99"},
        Refusal{"null_handle", "R_NOHANDLE", {el("A", TYPC, 1)}, false, 1, true, "R_NOHANDLE"},
        Refusal{
            "too_long", "R_LONG", {el("A", TYPC, 0xFFFFFFF0u), el("B", TYPC, 0x20)}, false, 2, false, "field 2 (B)"}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.label); });

}  // namespace

// The layout that the layer and the partner give the same records.
TEST(Structure, SharedLayoutVectors) {
  for (const layout_vector &v : layout_vectors()) {
    std::vector<RFC_TYPE_ELEMENT> elements;
    // Every field gets the same name, which the install accepts; only codes, lengths and decimals
    // matter for the layout.
    for (const layout_field &f : v.fields)
      elements.push_back(el("F", static_cast<unsigned>(f.code), static_cast<unsigned>(f.length),
                            static_cast<unsigned>(f.decimals)));
    RFC_TYPEHANDLE h = 0;
    // The prefix keeps these names apart from the other tests' structures. The temporary string
    // lives until the call has returned.
    ASSERT_EQ(RfcInstallStructure((std::string("V_") + v.name).c_str(), elements.data(),
                                  static_cast<unsigned>(elements.size()), &h),
              RFC_OK);
    rfclib::Structure s;
    ASSERT_TRUE(rfclib::find_structure(h, s));
    EXPECT_EQ(s.record_length, static_cast<unsigned>(v.record_length)) << v.name;
    for (std::size_t i = 0; i < v.fields.size(); ++i)
      EXPECT_EQ(s.fields[i].offset, static_cast<unsigned>(v.fields[i].offset)) << v.name << " field " << i;
  }
}
