// Item values: the text form of every field type, raw bytes, buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cal/tests/support.h"

namespace {

// Writes item values through the calls that take text, raw bytes or whole numbers, then checks the
// bytes in the interface's buffer, the text read back, or both. Tests on the Values fixture get a
// new descriptor each and declare what they need; the buffer appears with the first write, read or
// refresh, so a test that looks at raw bytes does one of these first. Later tests add items behind
// a lookup, a reset or a read, and check that lookups still take the first item of a name and that
// resets cover the new items.
class Values : public ::testing::Test {
 protected:
  void SetUp() override { fce = __cal_fce_new("Z_VALUES"); }
  void TearDown() override {
    // The Messages test arms an allocation failure and leaves it armed, so it is lifted here
    // before the descriptor is freed.
    cal_test_fail_alloc_after(-1);
    __cal_fce_free(fce);
  }
  // A scalar import parameter of one item.
  cal_iface *scalar(const char *name, char letter, int length, int decimals = 0) {
    EXPECT_EQ(__cal_fce_interface(fce, CAL_IMPORT, name, "", letter, length, decimals), 0);
    return __cal_find_iface(fce, name, CAL_IMPORT);
  }
  // Reads from the start of the buffer, so it suits an interface whose first item is the one
  // wanted, and needs a buffer that already exists. The byte count comes from the item, which
  // keeps blanks and NULs.
  std::string field(cal_iface *iface) {
    return std::string(reinterpret_cast<char *>(iface->buffer), iface->items->length);
  }
  std::string get(const char *name) {
    const char *text = __cal_get(fce, CAL_IMPORT, name, "");
    EXPECT_NE(text, nullptr) << __cal_get_message();
    // The length is looked up after the read, since the read is what sets it; building the string
    // from the pointer alone would stop at the first NUL of an X value.
    return text ? std::string(text, length(CAL_IMPORT, name, "")) : "<none>";
  }
  // Bytes of the item's last text (an X text may hold NULs); -1 if never read.
  long length(int kind, const char *iface, const char *item) {
    cal_iface *i = __cal_find_iface(fce, iface, kind);
    cal_item *it = i ? __cal_find_item(i->items, item, nullptr) : nullptr;
    return it && it->text ? static_cast<long>(it->text_length) : -1;
  }
  std::string message() { return __cal_get_message(); }
  cal_fce *fce = nullptr;
};

std::string bytes(const void *p, std::size_t n) { return std::string(static_cast<const char *>(p), n); }

// C is padded with blanks on the right, N with zeros on the left, and both cut a long text on the
// right: 987 in N 2 is stored as 98. D and T take zeros for an empty text and blanks behind a
// short one, and those blanks survive the read.
TEST_F(Values, TextForms) {
  struct row {
    char letter;
    int length;
    const char *written;
    std::string stored;  // the field's bytes; empty: not compared
    const char *read;
  };
  // Whole numbers are read up to the first character that does not fit and then keep their low
  // bytes: 70000 in two bytes is 70000 - 65536 = 4464, -40000 is 65536 - 40000 = 25536, 300 in one
  // byte is 44, and 4294967297 in four is 1.
  const row rows[] = {
      {'C', 5, "AB", "AB   ", "AB"},
      {'C', 5, "ABCDEFG", "ABCDE", "ABCDE"},
      {'C', 5, "  AB ", "  AB ", "  AB"},
      {'C', 5, "", "     ", ""},
      {'N', 6, "42", "000042", "42"},
      {'N', 6, "", "000000", "0"},
      {'N', 6, "000120", "000120", "120"},
      {'N', 2, "987", "98", "98"},
      {'N', 3, "a1", "0a1", "a1"},
      {'D', 8, "", "00000000", "00000000"},
      {'D', 8, "2024", "2024    ", "2024    "},
      {'T', 6, "12", "12    ", "12    "},
      {'T', 6, "", "000000", "000000"},
      {'I', 4, "12abc", "", "12"},
      {'I', 4, "abc", "", "0"},
      {'I', 4, "  -2147483648", "", "-2147483648"},
      {'I', 4, "4294967297", "", "1"},
      {'s', 2, "-7", "", "-7"},
      {'s', 2, "70000", "", "4464"},
      {'s', 2, "32768", "", "-32768"},
      {'s', 2, "-40000", "", "25536"},
      {'b', 1, "300", "", "44"},
      {'b', 1, "-1", "", "255"},
      {'b', 1, "7", "\x07", "7"},
      {'F', 8, "", "", "0.000000"},
      {'F', 8, "2.5", "", "2.500000"},
      {'F', 8, "-1e3x", "", "-1000.000000"},
  };
  int n = 0;
  for (const row &r : rows) {
    std::string name = "P" + std::to_string(n++);
    SCOPED_TRACE(std::string(1, r.letter) + " <" + r.written + ">");
    cal_iface *iface = scalar(name.c_str(), r.letter, r.length);
    ASSERT_EQ(__cal_set(fce, CAL_IMPORT, name.c_str(), "", r.written), 0);
    if (!r.stored.empty()) {
      EXPECT_EQ(field(iface), r.stored);
    }
    EXPECT_EQ(get(name.c_str()), r.read);
  }
}

TEST_F(Values, FloatFormatsTheLargestValuesWhole) {
  scalar("F", 'F', 0);
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "F", "", "-1e308"), 0);
  std::string text = get("F");
  EXPECT_EQ(text.size(), 317u);  // sign, 309 digits, six decimals
  // Only the sign and 16 digits are compared, because 1e308 has no exact double and the digits
  // further on need not be zeros.
  EXPECT_EQ(text.substr(0, 17), "-1000000000000000");
  EXPECT_EQ(text.substr(text.size() - 7), ".000000");
}

TEST_F(Values, NumbersAtAnyOffset) {
  // Explicitly placed numbers need not be aligned.
  ASSERT_EQ(__cal_fce_interface(fce, CAL_EXPORT, "S", "C", 'C', 1, 0), 0);
  fce->offset_override = 1;
  ASSERT_EQ(__cal_fce_interface(fce, CAL_EXPORT, "S", "F", 'F', 0, 0), 0);
  fce->offset_override = 10;
  ASSERT_EQ(__cal_fce_interface(fce, CAL_EXPORT, "S", "I", 'I', 0, 0), 0);
  fce->offset_override = 15;
  ASSERT_EQ(__cal_fce_interface(fce, CAL_EXPORT, "S", "H", 's', 0, 0), 0);
  fce->offset_override = -1;
  ASSERT_EQ(__cal_set(fce, CAL_EXPORT, "S", "F", "0.25"), 0);
  ASSERT_EQ(__cal_set(fce, CAL_EXPORT, "S", "I", "-123456"), 0);
  ASSERT_EQ(__cal_set(fce, CAL_EXPORT, "S", "H", "-2"), 0);
  ASSERT_EQ(__cal_set(fce, CAL_EXPORT, "S", "C", "Q"), 0);
  EXPECT_STREQ(__cal_get(fce, CAL_EXPORT, "S", "F"), "0.250000");
  EXPECT_STREQ(__cal_get(fce, CAL_EXPORT, "S", "I"), "-123456");
  EXPECT_STREQ(__cal_get(fce, CAL_EXPORT, "S", "H"), "-2");
  EXPECT_STREQ(__cal_get(fce, CAL_EXPORT, "S", "C"), "Q");
}

TEST_F(Values, KeepBlanks) {
  scalar("C", 'C', 5);
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "C", "", "AB"), 0);
  EXPECT_EQ(get("C"), "AB");
  // Nothing is written between the two reads, so the switch acts when the text is made, not when
  // the value is stored.
  __cal_fce_keep_blanks(fce);
  EXPECT_EQ(get("C"), "AB   ");
}

TEST_F(Values, PackedNumbers) {
  cal_iface *p = scalar("P", 'P', 5, 2);
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "P", "", "-123.45"), 0);
  std::string packed = field(p);
  std::string text = get("P");
  EXPECT_EQ(text, "-123.45");
  // The text read back is the same number.
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "P", "", text.c_str()), 0);
  // The exact packed bytes are left open; what must hold is that writing the text read back gives
  // the same bytes again.
  EXPECT_EQ(field(p), packed);

  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "P", "", ""), 0);
  std::string empty = field(p);
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "P", "", "0"), 0);
  EXPECT_EQ(field(p), empty);
  text = get("P");
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.front(), ' ');
  EXPECT_NE(text.back(), ' ');
}

TEST_F(Values, RawBytes) {
  cal_iface *x = scalar("X", 'X', 4);
  const char block[4] = {'\0', 'A', '\0', 'B'};
  // For an X item this call takes as many bytes as the item is long and does not stop at a NUL:
  // block begins with one and has no terminator. A caller must supply at least 4 readable bytes
  // here.
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "X", "", block), 0);
  EXPECT_EQ(field(x), bytes(block, 4));
  EXPECT_EQ(get("X"), bytes(block, 4));
  EXPECT_EQ(length(CAL_IMPORT, "X", ""), 4);

  // A value of another size: a zero-filled field with as many bytes as fit.
  const char shorter[3] = {1, 2, 0};
  // The earlier block left a B in byte 3, which must be cleared, not kept, when only two bytes
  // come in.
  ASSERT_EQ(__cal_set_value(fce, CAL_IMPORT, "X", "", shorter, 2), 0);
  EXPECT_EQ(field(x), bytes("\x01\x02\0\0", 4));
  ASSERT_EQ(__cal_set_value(fce, CAL_IMPORT, "X", "", "abcdefgh", 8), 0);
  EXPECT_EQ(field(x), "abcd");
  ASSERT_EQ(__cal_set_value(fce, CAL_IMPORT, "X", "", "", 0), 0);
  EXPECT_EQ(field(x), bytes("\0\0\0\0", 4));
}

// The call that first needs the buffer decides what the untouched items hold: a write leaves them
// zero, a read fills each with its type's initial value, which is blanks for C, zero digits for N
// and zero bytes for X.
TEST_F(Values, SetLeavesZerosGetFillsInitialValues) {
  for (const char *name : {"SET", "GET"}) {
    ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, name, "C", 'C', 3, 0), 0);
    ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, name, "N", 'N', 2, 0), 0);
    ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, name, "X", 'X', 2, 0), 0);
  }
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "SET", "N", "7"), 0);
  cal_iface *set = __cal_find_iface(fce, "SET", CAL_IMPORT);
  // The literal is split because \0 followed directly by 07 would be read as the one octal escape
  // \007. The eighth byte is padding after C 0..2, N 3..4 and X 5..6.
  EXPECT_EQ(bytes(set->buffer, 8), bytes("\0\0\0" "07\0\0\0", 8));
  EXPECT_STREQ(__cal_get(fce, CAL_IMPORT, "SET", "C"), "");

  EXPECT_STREQ(__cal_get(fce, CAL_IMPORT, "GET", "N"), "0");
  cal_iface *got = __cal_find_iface(fce, "GET", CAL_IMPORT);
  EXPECT_EQ(bytes(got->buffer, 7), bytes("   00\0\0", 7));
  EXPECT_EQ(got->value_set, 0);
}

// The kind passed to the write, not the one the interface was declared with, decides whether
// value_set is raised. FREE has kind 0 and is found under CAL_TABLE as well as CAL_IMPORT, so the
// same item shows both results: 0 after the table write, 1 after the import write.
TEST_F(Values, ValueSetFollowsTheKindGiven) {
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "ROWS", "A", 'C', 2, 0), 0);
  ASSERT_EQ(__cal_fce_interface(fce, 0, "FREE", "", 'C', 2, 0), 0);
  cal_iface *rows = __cal_find_iface(fce, "ROWS", CAL_TABLE);
  cal_iface *free_kind = __cal_find_iface(fce, "FREE", 0);

  ASSERT_EQ(__cal_set(fce, CAL_TABLE, "ROWS", "A", "x"), 0);
  EXPECT_EQ(rows->value_set, 0);
  ASSERT_EQ(__cal_set(fce, CAL_TABLE, "FREE", "", "x"), 0);
  EXPECT_EQ(free_kind->value_set, 0);
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "FREE", "", "y"), 0);
  EXPECT_EQ(free_kind->value_set, 1);
  EXPECT_EQ(__cal_refresh_internal_buffer(fce, "FREE", CAL_IMPORT), 0);
  EXPECT_EQ(free_kind->value_set, 0);
  EXPECT_EQ(bytes(free_kind->buffer, 2), "  ");
}

TEST_F(Values, ResetWritesEveryInitialValue) {
  const char *names[] = {"C", "D", "T", "N", "X", "I", "F", "S", "B"};
  const char letters[] = {'C', 'D', 'T', 'N', 'X', 'I', 'F', 's', 'b'};
  // Each item asks for length 3, but only C, N and X take it; the offsets below show that D, T, I,
  // F, s and b use 8, 6, 4, 8, 2 and 1 bytes.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(__cal_fce_interface(fce, CAL_EXPORT, "R", names[i], letters[i], 3, 0), 0);
  cal_iface *r = __cal_find_iface(fce, "R", CAL_EXPORT);
  // The last item ends at byte 42, so 43 bytes are used and the record is rounded up to a multiple
  // of 8.
  ASSERT_EQ(r->record_length, 48);
  ASSERT_EQ(__cal_refresh_internal_buffer(fce, "R", CAL_EXPORT), 0);
  std::memset(r->buffer, 0x5a, r->buffer_length);
  r->value_set = 1;
  __cal_reset_buffer(r);
  // C 0..2, D 3..10, T 11..16, N 17..19, X 20..22, I 24..27, F 32..39,
  // s 40..41, b 42; the gaps between them are nobody's and stay as they were.
  const std::string expected = std::string("   00000000000000000") + bytes("\0\0\0", 3) + "Z" +
                               std::string(4, '\0') + "ZZZZ" + std::string(11, '\0') + "ZZZZZ";
  EXPECT_EQ(bytes(r->buffer, 48), expected);
  EXPECT_EQ(r->value_set, 0);
}

TEST_F(Values, ItemAddedAfterTheBufferFitsInIt) {
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "A", 'C', 2, 0), 0);
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "S", "A", "ab"), 0);
  // The first write made a buffer when A was the one item. B ends at 2 + 40 = 42, which rounds to
  // 48; if the buffer must grow for that, the stored ab has to move along.
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "B", 'C', 40, 0), 0);
  cal_iface *s = __cal_find_iface(fce, "S", CAL_IMPORT);
  EXPECT_EQ(s->record_length, 48);
  EXPECT_GE(s->buffer_length, 48);
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "S", "B", std::string(40, 'q').c_str()), 0);
  EXPECT_STREQ(__cal_get(fce, CAL_IMPORT, "S", "A"), "ab");
  EXPECT_EQ(std::string(__cal_get(fce, CAL_IMPORT, "S", "B")), std::string(40, 'q'));
}

TEST_F(Values, Messages) {
  scalar("P", 'C', 1);
  struct row {
    std::function<bool()> fails;
    const char *text;
  };
  const row rows[] = {
      {[&] { return __cal_set(nullptr, 1, "P", "", "v") == -1; }, "CALDBG: Null parameter name or fce, __cal_set()"},
      {[&] { return __cal_set(fce, 1, "Q", "", "v") == -1; }, "CALDBG: Can't find interface name Q, __cal_set()"},
      {[&] { return __cal_set(fce, 2, "P", "", "v") == -1; }, "CALDBG: Can't find interface name P, __cal_set()"},
      {[&] { return __cal_set(fce, 1, "P", "F", "v") == -1; },
       "CALDBG: Can't find structure item F for interface P, __cal_set()"},
      {[&] { return !__cal_get(fce, 1, nullptr, ""); }, "CALDBG: Null parameter name or fce, __cal_get()"},
      {[&] { return !__cal_get(fce, 3, "P2", ""); }, "CALDBG: Can't find interface name P2, __cal_get()"},
      {[&] { return !__cal_get(fce, 1, "P", "G"); },
       "CALDBG: Can't find structure item G for interface P, __cal_get()"},
      {[&] { return __cal_refresh_internal_buffer(fce, nullptr, 1) == -1; },
       "CALDBG: Null parameter name or fce, __cal_refresh_internal_buffer()"},
      {[&] { return __cal_refresh_internal_buffer(fce, "P", 3) == -1; },
       "CALDBG: Can't find interface name P, __cal_refresh_internal_buffer()"},
      {[&] {
         // P has had no value yet, so this write is the first to need its buffer, and failing the
         // first allocation hits exactly that.
         cal_test_fail_alloc_after(0);
         return __cal_set(fce, 1, "P", "", "v") == -1;
       },
       "CALDBG: Memory allocation error for iface->buffer, __cal_set()"},
  };
  for (const row &r : rows) {
    // A call that fails without setting its own message would leave this text and be caught.
    cal_message_set("stale");
    EXPECT_TRUE(r.fails()) << r.text;
    EXPECT_EQ(message(), r.text);
  }
  cal_iface *p = __cal_find_iface(fce, "P", 1);
  EXPECT_EQ(p->buffer, nullptr);  // failures leave no trace
  EXPECT_EQ(p->value_set, 0);

  // A message built from a caller's long name stays within its buffer.
  std::string huge(3000, 'N');
  EXPECT_EQ(__cal_set(fce, 1, huge.c_str(), "", "v"), -1);
  // The name alone must overfill the buffer: the words before it take 34 characters, so 3000 more
  // suffice while CAL_TEXT_SIZE is at most 3035. With a larger buffer the ending after the name
  // would appear and this comparison would fail.
  EXPECT_EQ(message(), ("CALDBG: Can't find interface name " + huge).substr(0, CAL_TEXT_SIZE - 1));
}

}  // namespace

// Whole numbers skip their text, so each type must end up holding what the
// decimal text would have given it.
TEST_F(Values, NumbersStoreWhatTheirDecimalTextStores) {
  const struct {
    char letter;
    int length, decimals;
  } types[] = {{'C', 3, 0}, {'N', 2, 0}, {'N', 25, 0}, {'D', 8, 0}, {'T', 6, 0}, {'P', 5, 2},
               {'X', 4, 0}, {'I', 4, 0}, {'F', 8, 0},  {'s', 2, 0}, {'b', 1, 0}};
  // 300 overflows one byte, 70000 two and 4294967297 four. 9007199254740993 is 2^53 + 1, the first
  // whole number a double cannot hold, so F has to round the same way on both paths. INT64_MIN has
  // no positive counterpart in 64 bits, which trips code that negates first.
  const long long values[] = {0, 7, 42, -1, 300, 70000, -70000, 4294967297LL, 9007199254740993LL,
                              INT64_MAX, INT64_MIN};
  for (const auto &t : types) {
    cal_fce *a = __cal_fce_new("A"), *b = __cal_fce_new("B");
    ASSERT_EQ(__cal_fce_interface(a, CAL_IMPORT, "P", "V", t.letter, t.length, t.decimals), 0);
    ASSERT_EQ(__cal_fce_interface(b, CAL_IMPORT, "P", "V", t.letter, t.length, t.decimals), 0);
    for (long long v : values) {
      std::string text = std::to_string(v);
      ASSERT_EQ(__cal_set_value(a, CAL_IMPORT, "P", "V", text.c_str(), text.size()), 0);
      ASSERT_EQ(__cal_set_number(b, CAL_IMPORT, "P", "V", v), 0);
      cal_iface *ia = __cal_find_iface(a, "P", CAL_IMPORT), *ib = __cal_find_iface(b, "P", CAL_IMPORT);
      EXPECT_EQ(bytes(ia->buffer, ia->record_length), bytes(ib->buffer, ib->record_length))
          << "letter " << t.letter << " length " << t.length << " value " << v;
      EXPECT_EQ(ib->value_set, 1);
    }
    __cal_fce_free(a);
    __cal_fce_free(b);
  }
  EXPECT_EQ(__cal_set_number(fce, CAL_IMPORT, "NONE", "", 1), -1);
  // __cal_set_number reports under the name of __cal_set, so that name is what a caller sees in
  // the text.
  EXPECT_EQ(message(), "CALDBG: Can't find interface name NONE, __cal_set()");
}

// Many items and a name given twice: lookups, reads and resets all take the
// first item of a name, also after items were added behind an earlier lookup.
TEST_F(Values, FirstItemOfANameAmongMany) {
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "T", ("F" + std::to_string(i)).c_str(), 'C', 2, 0), 0);
  ASSERT_EQ(__cal_set(fce, CAL_TABLE, "T", "F7", "ab"), 0);
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "T", "F3", 'N', 4, 0), 0);  // a second F3, at 40
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "T", "LAST", 'I', 4, 0), 0);
  cal_iface *t = __cal_find_iface(fce, "T", CAL_TABLE);
  int offset = -1;
  cal_item *last = __cal_find_item(t->items, "LAST", &offset);
  ASSERT_NE(last, nullptr);
  // Placed after the second F3 (N 4 at 40), aligned: 44; the first F3 stays at 6.
  EXPECT_EQ(offset, 44);
  EXPECT_EQ(t->record_length, 48);
  EXPECT_EQ(__cal_find_item(t->items, "F3", nullptr)->offset, 6);
  ASSERT_EQ(__cal_set(fce, CAL_TABLE, "T", "LAST", "123456"), 0);
  ASSERT_EQ(__cal_set(fce, CAL_TABLE, "T", "F3", "xy"), 0);
  EXPECT_EQ(bytes(t->buffer + 6, 2), "xy");                    // the first F3 took it
  // 123456 is 0x0001E240, stored lowest byte first; the comparison holds on little-endian
  // machines.
  EXPECT_EQ(bytes(t->buffer + offset, 4), bytes("\x40\xe2\x01\x00", 4));
  std::vector<std::string> texts;
  ASSERT_EQ(__cal_get_all(fce, CAL_TABLE, "T",
                          [](void *c, cal_item *, const char *text, std::size_t n) {
                            static_cast<std::vector<std::string> *>(c)->emplace_back(text, n);
                          },
                          &texts),
            0);
  ASSERT_EQ(texts.size(), 22u);
  EXPECT_EQ(texts[3], "xy");
  EXPECT_EQ(texts[7], "ab");
  EXPECT_EQ(texts[20], "xy");  // the second F3 reads as the first
  EXPECT_EQ(texts[21], "123456");
  // A shorter text after a longer one in the same item.
  ASSERT_EQ(__cal_set(fce, CAL_TABLE, "T", "F7", "c"), 0);
  EXPECT_STREQ(__cal_get(fce, CAL_TABLE, "T", "F7"), "c");
  EXPECT_EQ(length(CAL_TABLE, "T", "F7"), 1);
  // The reset writes in item order at the first item's place of each name:
  // the second F3's zeros land over the first F3 and half of F4; nothing
  // lands where the second F3 lies.
  for (int again = 0; again < 3; ++again) {  // item by item, then as learnt
    std::memset(t->buffer, 'q', t->buffer_length);
    __cal_reset_buffer(t);
    // Bytes 0..5 are the blanks of F0 to F2, 6..9 the four zeros of the second F3, and 10..39 the
    // blanks of F5 to F19. F4 at 8..9 got its blanks earlier in the same pass, before the zeros
    // went over them.
    EXPECT_EQ(bytes(t->buffer, 40), std::string(6, ' ') + "0000" + std::string(30, ' '));
    EXPECT_EQ(bytes(t->buffer + 40, 4), "qqqq");
    EXPECT_EQ(bytes(t->buffer + offset, 4), std::string(4, '\0'));
  }
}

namespace {

// Items added to an interface that was already reset, read and looked up:
// the next reset, lookup and read see them, and a repeated name is found as
// its first item.
class LaterItems : public ::testing::Test {
 protected:
  void SetUp() override { fce = __cal_fce_new("Z_LATER"); }
  void TearDown() override { __cal_fce_free(fce); }
  cal_fce *fce = nullptr;
};

TEST_F(LaterItems, ResetLookupAndReadFollowThem) {
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "A", 'C', 2, 0), 0);
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "B", 'N', 2, 0), 0);
  cal_iface *s = __cal_find_iface(fce, "S", CAL_IMPORT);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(__cal_refresh_internal_buffer(fce, "S", CAL_IMPORT), 0);  // a reset learnt
  ASSERT_STREQ(__cal_get(fce, CAL_IMPORT, "S", "B"), "0");
  ASSERT_EQ(__cal_iface_names_distinct(s), 1);

  // Within the record of 8 bytes that the buffer already has.
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "C", 'N', 3, 0), 0);
  ASSERT_EQ(s->buffer_length, 8);
  std::memset(s->buffer, 'z', 8);
  ASSERT_EQ(__cal_refresh_internal_buffer(fce, "S", CAL_IMPORT), 0);
  // Two blanks for A, two zeros for B and three for C. A reset that still followed the old list
  // would leave z in bytes 4..6.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(s->buffer), 7), "  00000");
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "S", "C", "42"), 0);
  EXPECT_STREQ(__cal_get(fce, CAL_IMPORT, "S", "C"), "42");

  // Many more, so that the names are found by hash, then A again.
  for (int i = 0; i < 40; ++i) {
    std::string name = "F" + std::to_string(i);
    ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", name.c_str(), 'C', 1, 0), 0);
  }
  ASSERT_EQ(__cal_set(fce, CAL_IMPORT, "S", "F39", "q"), 0);
  EXPECT_STREQ(__cal_get(fce, CAL_IMPORT, "S", "F39"), "q");
  EXPECT_EQ(__cal_iface_names_distinct(s), 1);
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "A", 'C', 5, 0), 0);
  // The second A must turn the earlier answer of 1 into 0; an answer kept from before the item was
  // added would still be 1.
  EXPECT_EQ(__cal_iface_names_distinct(s), 0);
  cal_item *first = __cal_iface_item(s, "A");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, s->items);
  EXPECT_EQ(__cal_item_length(fce, CAL_IMPORT, "S", "A"), 2);
}

// The script side's keys hold the items as they were: adding one lets them
// go, through the release that side installed.
TEST_F(LaterItems, AddingAnItemLetsTheScriptKeysGo) {
  // Static, because the release lambda captures nothing and so can name only static locals;
  // cleared because the contents would survive into a repeated run.
  static std::vector<void *> released;
  released.clear();
  cal_script_release = [](void *keys) { released.push_back(keys); };
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "T", "A", 'C', 2, 0), 0);
  cal_iface *t = __cal_find_iface(fce, "T", CAL_TABLE);
  static int row;
  t->script_side = &row;
  ASSERT_EQ(__cal_fce_interface(fce, CAL_TABLE, "T", "B", 'C', 2, 0), 0);
  EXPECT_EQ(t->script_side, nullptr);
  EXPECT_EQ(released, std::vector<void *>{&row});
  // The hook is global, so it is taken out before the descriptor is freed and other tests run.
  cal_script_release = nullptr;
}

}  // namespace
