/*
 * Checks the runtime's printf-family formatting against Windows rules: which string type each
 * specifier reads, integer size prefixes, floating-point spellings, refused specifiers and the
 * return values of bounded output. Each case goes through W or N, which gather variadic arguments
 * into a va_list for Formatted. Formatted measures the text with the counting call, prints it into
 * a buffer of exactly that size plus one, and returns the text or a marker. Every case array is
 * built first and then compared entry by entry with EXPECT_EQ.
 */
#include <corecrt_wstdio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Overloads on the character type let the Formatted template reach the wide or narrow counting and
// printing calls without a branch.
int Count(const WCHAR *format, va_list args) { return _vscwprintf(format, args); }
int Count(const char *format, va_list args) { return _vscprintf(format, args); }
int Print(WCHAR *buffer, size_t count, const WCHAR *format, va_list args) {
  return _vsnwprintf(buffer, count, format, args);
}
int Print(char *buffer, size_t count, const char *format, va_list args) {
  return _vsnprintf(buffer, count, format, args);
}

// The formatted text, after checking that counting and printing agree.
template <typename Char>
std::basic_string<Char> Formatted(const Char *format, va_list args) {
  // The counting call consumes args, so a copy is taken first for the printing pass; reusing args
  // after Count would leave its value indeterminate.
  va_list again;
  va_copy(again, args);
  const int length = Count(format, args);
  // One extra unit holds the terminator the print writes. For "abc" the length is 3, the buffer
  // gets 4 units, and resize(3) later drops the terminator. A negative length gives an empty
  // buffer and skips printing.
  std::basic_string<Char> out(length < 0 ? 0 : length + 1, Char{});
  const int written = length < 0 ? -1 : Print(out.data(), out.size(), format, again);
  va_end(again);
  // A mismatch outranks a refusal: only when both calls return -1 is the result <refused>. The
  // marker is widened unit by unit, which is exact because it is plain ASCII.
  const char *verdict = written != length ? "<mismatch>" : (length < 0 ? "<refused>" : nullptr);
  if (verdict) return std::basic_string<Char>(verdict, verdict + std::strlen(verdict));
  out.resize(length);
  return out;
}

std::u16string W(const WCHAR *format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = Formatted(format, args);
  va_end(args);
  return out;
}

std::string N(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = Formatted(format, args);
  va_end(args);
  return out;
}

// Copies raw bits into a double so each case can pick the exact sign and payload of a NaN.
double Nan(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof(d));
  return d;
}

struct WideCase {
  std::u16string actual;
  std::u16string expected;
};

// In the wide calls %s reads wide text and %S narrow text, while h forces narrow and l or w force
// wide whatever the letter. Precision on %S counts output units, and a surrogate pair that would
// not fit is dropped whole, so [%.1S] of one astral character is empty. A null string prints as
// (null) and is cut by precision like any other text.
TEST(Format, WideTextFollowsMsvcRules) {
  const WideCase cases[] = {
      {W(u"%s|%S", u"wide", "narrow"), u"wide|narrow"},
      {W(u"%hs|%ls|%ws|%hS|%lS", "h", u"l", u"w", "hS", u"lS"), u"h|l|w|hS|lS"},
      {W(u"%S", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"\u00E9\u20AC\U0001F600"},
      {W(u"%S|%S", "\xFF", "\xC0\xAF"), u"\uFFFD|\uFFFD"},
      {W(u"%c%C%hc%lc%wc", u'a', 'b', 'c', u'd', u'\u00E9'), u"abcd\u00E9"},
      {W(u"[%6s][%-6s][%.2s]", u"ab", u"ab", u"abcdef"), u"[    ab][ab    ][ab]"},
      {W(u"[%.1S][%.2S]", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"), u"[][\U0001F600]"},
      {W(u"%s|%.3s|%S", static_cast<WCHAR *>(nullptr), static_cast<WCHAR *>(nullptr), static_cast<char *>(nullptr)),
       u"(null)|(nu|(null)"},
      {W(u"100%% %s", u"sure"), u"100% sure"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The cases pin long at 32 bits (%lu of -1 gives 4294967295) and size_t and pointers at 64 bits,
// with %p zero-padded to 16 digits. h keeps 16 bits and hh 8 bits, so %hd of 65535 is -1 and %hhu
// of 257 is 1. A precision turns off the 0 flag ([%05.3d] of 7 gives [  007]). A negative * width
// means left alignment, and a negative * precision counts as none.
TEST(Format, IntegersUseWindowsWidths) {
  const WideCase cases[] = {
      {W(u"%d|%i|%u", -42, 7, -1), u"-42|7|4294967295"},
      {W(u"[%5d][%-5d][%05d][%+d][% d]", 42, 42, -42, 7, 7), u"[   42][42   ][-0042][+7][ 7]"},
      {W(u"[%.3d][%.0d][%5.3d][%05.3d]", 7, 0, -7, 7), u"[007][][ -007][  007]"},
      {W(u"%x|%X|%#x|%#X|%#x|%o|%#o|%#o", 255, 255, 255, 255, 0, 8, 8, 0), u"ff|FF|0xff|0XFF|0|10|010|0"},
      {W(u"%#08x", 255), u"0x0000ff"},
      {W(u"%ld|%lu|%lx", LONG{-1}, ULONG{0xFFFFFFFF}, LONG{-1}), u"-1|4294967295|ffffffff"},
      {W(u"%I32d|%I32u", INT32_MIN, UINT32_MAX), u"-2147483648|4294967295"},
      {W(u"%I64d|%I64u|%I64X", INT64_MIN, UINT64_MAX, 0xDEADBEEFCAFEBABEULL),
       u"-9223372036854775808|18446744073709551615|DEADBEEFCAFEBABE"},
      {W(u"%lld|%llx", -5LL, 0x123456789ULL), u"-5|123456789"},
      {W(u"%Iu|%zu|%Id|%td", SIZE_MAX, size_t{3}, INT_PTR{-4}, ptrdiff_t{-6}), u"18446744073709551615|3|-4|-6"},
      {W(u"%hd|%hu|%hhd|%hhu|%hx", 65535, 65537, 255, 257, 0x12345), u"-1|1|-1|1|2345"},
      {W(u"[%*d][%-*d][%*d]", 5, 3, 4, 1, -4, 2), u"[    3][1   ][2   ]"},
      {W(u"[%.*d][%.*d]", 3, 5, -1, 5), u"[005][5]"},
      {W(u"%p", reinterpret_cast<void *>(0x1234)), u"0000000000001234"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected);
}

// %a prints 13 hex fraction digits by default, and the 0 flag pads after the 0x prefix only when
// the width is larger than the text: [%012a] of 1.0 is already 21 characters, so nothing is added.
// Infinities ignore the 0 flag and pad with spaces. The NaN cases expect a different spelling for
// each bit pattern and sign.
TEST(Format, FloatingPoint) {
  const double inf = std::numeric_limits<double>::infinity();
  const WideCase cases[] = {
      {W(u"%f|%lf|%.2f|%.0f", 1.5, 2.25, 3.14159, 2.75), u"1.500000|2.250000|3.14|3"},
      {W(u"%e|%E|%.2e", 12345.678, 12345.678, 0.0), u"1.234568e+04|1.234568E+04|0.00e+00"},
      {W(u"%g|%g|%G|%g|%#g", 0.0001, 1e-5, 1e20, 100000.0, 1.5), u"0.0001|1e-05|1E+20|100000|1.50000"},
      {W(u"%a|%.2a|%A", 1.0, 1.0, -0.5), u"0x1.0000000000000p+0|0x1.00p+0|-0X1.0000000000000P-1"},
      {W(u"[%010.3f][%+.1f][%#.0f][%-8.2f][% .1f]", -3.14159, 2.0, 3.0, 3.14159, 1.0),
       u"[-00003.142][+2.0][3.][3.14    ][ 1.0]"},
      {W(u"[%012a]", 1.0), u"[0x1.0000000000000p+0]"},
      {W(u"[%015.1a]", 1.0), u"[0x00000001.0p+0]"},
      {W(u"%.*f", 2, 3.14159), u"3.14"},
      {W(u"%f|%F|[%6f]|[%06f]|[%-6f]|%+f", inf, -inf, inf, inf, inf, inf), u"inf|-INF|[   inf]|[   inf]|[inf   ]|+inf"},
      {W(u"%f|%f|%F|%f", Nan(0x7FF8000000000000), Nan(0xFFF8000000000000), Nan(0xFFF8000000000000),
         Nan(0x7FF0000000000001)),
       u"nan|-nan(ind)|-NAN(IND)|nan(snan)"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected);
}

// In narrow calls the roles reverse: %s is narrow and %S is wide text, written out as UTF-8. The
// last check mixes a 64-bit prefix, a long and a padded float to show that arguments of different
// sizes are read in order.
TEST(Format, NarrowFormatReversesTheStringRules) {
  EXPECT_EQ(N("%s|%S|%hs|%ls|%ws", "narrow", u"wide", "h", u"l", u"w"), "narrow|wide|h|l|w");
  EXPECT_EQ(N("%S", u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(N("%S", u"\xD800x"), "\xEF\xBF\xBDx") << "a lone surrogate becomes U+FFFD";
  EXPECT_EQ(N("[%.1S][%.2S]", u"\u00E9", u"\u00E9"), "[][\xC3\xA9]") << "precision counts bytes, whole characters";
  EXPECT_EQ(N("%c%C", 'a', u'\u00E9'), "a\xC3\xA9");
  EXPECT_EQ(N("%I64d %ld %5.1f", -1LL, LONG{2}, 2.3), "-1 2   2.3");
}

// Every refused format makes both the counting and the printing call return -1, which Formatted
// reports as <refused>. Each format gets the same two extra arguments, and the streamed value is
// the format's second unit, which identifies the failing case.
TEST(Format, RefusedFormatsFail) {
  int count = 0;
  for (const WCHAR *format : {u"%n", u"%k", u"abc%", u"%Lf", u"%hf", u"%I64f", u"%\u00E9"}) {
    EXPECT_EQ(W(format, &count, 1.0), u"<refused>") << static_cast<int>(format[1]);
  }
  EXPECT_EQ(count, 0) << "%n never writes";
  EXPECT_EQ(N("%n", &count), "<refused>");
  EXPECT_EQ(_scwprintf(nullptr), -1);
}

// _snwprintf returns the length when the text fits in count units and writes a terminator only if
// a unit is left over; when cut it fills all count units and returns -1. The buffer is prefilled
// with # so the comparison shows which units were touched. Only a null buffer with count 0 asks
// for the length; a null buffer with a nonzero count fails.
TEST(Format, BoundedOutputFollowsMsvcReturnValues) {
  WCHAR buffer[9];
  const struct {
    size_t count;
    const WCHAR *text;
    int result;
    std::u16string contents;  // the first count+1 units afterwards, # where untouched
  } cases[] = {
      {8, u"abc", 3, std::u16string(u"abc\0#####", 9)},
      {3, u"abc", 3, u"abc#"},  // exactly full: no terminator
      {2, u"abc", -1, u"ab#"},  // cut: count units, no terminator
      {0, u"abc", -1, u"#"},
  };
  for (const auto &c : cases) {
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(_snwprintf(buffer, c.count, u"%s", c.text), c.result) << c.count;
    EXPECT_EQ(std::u16string(buffer, c.count + 1), c.contents.substr(0, c.count + 1)) << c.count;
  }
  EXPECT_EQ(_snwprintf(nullptr, 0, u"%d-%s", 12, u"ab"), 5) << "a null buffer of 0 asks for the length";
  EXPECT_EQ(_snwprintf(nullptr, 4, u"x"), -1);
  EXPECT_EQ(_scwprintf(u"%d-%s", 12, u"ab"), 5);

  // The narrow call follows the same rules: 12345 into 3 bytes writes 123, returns -1 and leaves
  // the fourth byte as #.
  char narrow[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(_snprintf(narrow, 3, "%d", 12345), -1);
  EXPECT_EQ(std::string(narrow, 4), "123#");
  EXPECT_EQ(_snprintf(narrow, 4, "%d", 12), 2);
  EXPECT_EQ(std::string(narrow, 3), std::string("12\0", 3));
  EXPECT_EQ(_scprintf("%s", "abc"), 3);
}

}  // namespace
