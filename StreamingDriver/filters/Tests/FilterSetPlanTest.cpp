// The filter set's decisions without a device: the bounded wide strings,
// the endpoint prefix match, the pin-name table, and which audio filters a
// capabilities record asks for.
#include <AudioFilterPlan.h>
#include <DefaultCapabilities.h>
#include <MediaCategories.h>
#include <WideStrings.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioFilterProduct.h"

namespace {

using AudioFilterProduct::kIn;
using AudioFilterProduct::kOut;

// Short names for the per-channel kind codes that the capabilities records below list, one entry
// per channel.
constexpr ULONG Line = AudioFilterPlan::KindLine;
constexpr ULONG Spdif = AudioFilterPlan::KindSpdif;

// Each case copies "Tavra" and then appends "-12" into a buffer of c.bytes bytes. "Tavra-12" is 8
// characters plus a terminator, which is 9 WCHARs or 18 bytes, so 18 is an exact fit. At 16 bytes
// only 7 characters fit, which gives "Tavra-1" and an overflow.
TEST(WideStringsTest, BoundedCopyAppendAndFormat) {
  struct Case {
    const char *what;
    SIZE_T bytes;
    NTSTATUS copy;
    std::u16string copied;
    NTSTATUS append;
    std::u16string appended;
  };
  // Each appends "-12" to a copy of "Tavra".
  const Case cases[] = {
      {"room", 20, STATUS_SUCCESS, u"Tavra", STATUS_SUCCESS, u"Tavra-12"},
      {"exact fit", 18, STATUS_SUCCESS, u"Tavra", STATUS_SUCCESS, u"Tavra-12"},
      {"append cut", 16, STATUS_SUCCESS, u"Tavra", STATUS_BUFFER_OVERFLOW, u"Tavra-1"},
      {"copy cut", 8, STATUS_BUFFER_OVERFLOW, u"Tav", STATUS_BUFFER_OVERFLOW, u"Tav"},
      {"one character", 2, STATUS_BUFFER_OVERFLOW, u"", STATUS_BUFFER_OVERFLOW, u""},
      {"odd size", 3, STATUS_BUFFER_OVERFLOW, u"", STATUS_BUFFER_OVERFLOW, u""},
  };
  // Each run of the loop starts from a buffer filled with '#' marks, so any write past the allowed
  // size shows up as a changed mark.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WCHAR buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(CopyWideString(buffer, c.bytes, u"Tavra"), c.copy);
    EXPECT_EQ(std::u16string(buffer), c.copied);
    EXPECT_EQ(AppendWideString(buffer, c.bytes, u"-12"), c.append);
    EXPECT_EQ(std::u16string(buffer), c.appended);
    // The element at index c.bytes / 2 is the first WCHAR outside the size. For the 3-byte case
    // that is buffer[1], since only one whole WCHAR fits.
    EXPECT_EQ(buffer[c.bytes / 2], u'#') << "written past the size";
  }
  // "keep" must survive every refused call below, which shows that a call rejected with
  // STATUS_INVALID_PARAMETER writes nothing.
  WCHAR buffer[8] = u"keep";
  // Sizes of 0 and 1 byte hold no whole WCHAR, so the call is refused rather than cut. A size of 3
  // bytes holds one WCHAR and gives an empty string with an overflow instead.
  EXPECT_EQ(CopyWideString(buffer, 0, u"x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(CopyWideString(buffer, 1, u"x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(AppendWideString(buffer, 0, u"x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(FormatWideString(buffer, 0, u"x"), STATUS_INVALID_PARAMETER);
  // A size of 0xFFFFFFFE bytes is also refused as a parameter.
  EXPECT_EQ(CopyWideString(buffer, SIZE_T{0x7FFFFFFF} * 2, u"x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(std::u16string(buffer), u"keep");
  WCHAR full[4] = {u'a', u'b', u'c', u'd'};
  // All four WCHARs of `full` are letters, so the append finds no end of string inside the 8 bytes
  // it is given.
  EXPECT_EQ(AppendWideString(full, sizeof full, u"x"), STATUS_INVALID_PARAMETER) << "no terminator within the size";

  // `name` holds 12 WCHARs, which is 11 characters and a terminator. "Zarn Tavra Out" needs 14, so
  // it is cut after "Zarn Tavra " with an overflow. "Exactly 11!" fills the buffer exactly and
  // still succeeds.
  WCHAR name[12];
  EXPECT_EQ(FormatWideString(name, sizeof name, u"%s %d-%d", u"Out", 1, 2), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Out 1-2");
  EXPECT_EQ(FormatWideString(name, sizeof name, u"%s %s %s", u"Zarn", u"Tavra", u"Out"), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(std::u16string(name), u"Zarn Tavra ");
  EXPECT_EQ(FormatWideString(name, sizeof name, u"%s", u"Exactly 11!"), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Exactly 11!");
}

// The device id from its fifth character on against the hardware id
// prefix: the whole non-empty prefix must match, letters without case.
TEST(WideStringsTest, PrefixMatchNeedsTheWholePrefix) {
  // The prefix is matched against each text from the text's first character.
  const WCHAR *prefix = u"USB\\VID_8C3F&PID_C3D7";
  const struct {
    const char16_t *text;
    bool match;
  } cases[] = {
      {u"USB\\VID_8C3F&PID_C3D7&MI_01\\7&1a2b", true},
      {u"usb\\vid_8c3f&pid_c3d7\\5&9f", true},
      {u"", false},
      {u"USB\\VID_8C3F", false},
      {u"USB|VID_8C3F&PID_C3D7&MI_01", false},
      {u"USB\\VID_8C3F&PID_C3D8&MI_01", false},
      // A character whose low byte is that of "7".
      {u"USB\\VID_8C3F&PID_C3D\u0137&MI_01", false},
  };
  // The case index is streamed with each result so that a failure names its row.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(MatchWideNoCase(prefix, cases[i].text), cases[i].match) << i;
  // An empty prefix never matches, not even at the start of a text.
  EXPECT_FALSE(MatchWideNoCase(u"", u"USB\\VID_8C3F"));
}

TEST(MediaCategoriesTest, TableOfPinNames) {
  WCHAR name[64];
  const struct {
    ULONG index;
    GUID guid;
    std::u16string name;
  } cases[] = {
      {0, {0x6E7982E0, 0x055C, 0x4684, {0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41}}, u"Multichannel"},
      {7, AudioFilterProduct::kSpdif, u"S/PDIF"},
      {10, {0x6E7982E9, 0x055C, 0x4684, {0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41}}, u"ADAT (1)"},
      {14, {0x6E7982EB, 0x255C, 0x4684, {0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41}}, u"Input"},
      {20, {0x6E7982E5, 0x2550, 0x4684, {0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41}}, u"Line In"},
      {21, AudioFilterProduct::kMultichannel, u"Multichannel"},
      {22, AudioFilterProduct::LinePair(0), u"Line 1/2"},
      {53, AudioFilterProduct::LinePair(31), u"Line 63/64"},
  };
  // PinName is asserted non-null before it is dereferenced, and the name is checked through
  // DisplayName's output buffer.
  for (const auto &c : cases) {
    ASSERT_NE(MediaCategories::PinName(c.index), nullptr);
    EXPECT_EQ(*MediaCategories::PinName(c.index), c.guid) << c.index;
    MediaCategories::DisplayName(c.index, name);
    EXPECT_EQ(std::u16string(name), c.name);
  }
  // Index 54 is past the table's end and gives a null pointer, so the valid indexes run from 0 to
  // 53.
  EXPECT_EQ(MediaCategories::PinName(54), nullptr);
}

// The definitions a record asks for.
class Recorder final : public AudioFilterPlan::Sink {
 public:
  // The definitions are kept in the order the plan asks for them, and the tests below index them
  // by that order.
  void Want(const AudioFilterDefinition &definition) override { wanted.push_back(definition); }
  std::vector<AudioFilterDefinition> wanted;
};

// Runs the plan with Windows 6.0, the given layout value (6 unless set) and a product name, and
// returns what it asked for.
std::vector<AudioFilterDefinition> Plan(const CapabilitiesRecord &record, ULONG layoutValue = 6,
                                        const WCHAR *product = u"Tavra") {
  Recorder recorder;
  AudioFilterPlan::PlanAudioFilters(record, {DeviceContext::WdmVersion60, layoutValue, product}, recorder);
  return recorder.wanted;
}

// The friendly name up to its terminator, as a comparable string.
std::u16string Name(const AudioFilterDefinition &definition) { return definition.friendlyName; }

// The default capabilities that FillDefaultCapabilities gives for the argument 1. The tests below
// change single fields of this record.
CapabilitiesRecord ProductRecord() {
  CapabilitiesRecord record{};
  FillDefaultCapabilities(1, &record);
  return record;
}

void ExpectSame(const AudioFilterDefinition &got, const AudioFilterDefinition &want) {
  // The trace narrows each character of the expected name to a char; this is enough for the ASCII
  // names used here.
  SCOPED_TRACE(std::string(want.friendlyName, want.friendlyName + Name(want).size()));
  EXPECT_EQ(Name(got), Name(want));
  EXPECT_EQ(got.direction, want.direction);
  EXPECT_EQ(got.firstChannel, want.firstChannel);
  EXPECT_EQ(got.channelCount, want.channelCount);
  EXPECT_EQ(got.kindCode, want.kindCode);
  EXPECT_EQ(got.digital, want.digital);
  EXPECT_EQ(got.mainEndpoint, want.mainEndpoint);
  ASSERT_NE(got.pinName, nullptr);
  EXPECT_EQ(*got.pinName, *want.pinName);
  EXPECT_EQ(got.minimumRate, want.minimumRate);
  EXPECT_EQ(got.maximumRate, want.maximumRate);
  // Every planned definition is expected to be enabled when it is created.
  EXPECT_EQ(got.enableOnCreate, 1);
}

// The plan must match AudioFilterProduct::All() both in count and in order, entry by entry.
TEST(AudioFilterPlanTest, ProductRecordGivesNineFilters) {
  std::vector<AudioFilterDefinition> wanted = Plan(ProductRecord());
  std::vector<AudioFilterDefinition> expected = AudioFilterProduct::All();
  ASSERT_EQ(wanted.size(), expected.size());
  for (size_t i = 0; i < wanted.size(); ++i) ExpectSame(wanted[i], expected[i]);
}

TEST(AudioFilterPlanTest, RecordsAsTheyVary) {
  const ULONG stereo[] = {Line, Line};
  const ULONG firstDigital[] = {Spdif, Line, Line, Line};
  const ULONG odd[] = {Line, Line, Line};
  const ULONG groups[] = {Line, Line, Line, Line, Spdif, Spdif};
  // The two groups ask for 8 channels in all, but the record has only 6.
  const ULONG groupCounts[] = {4, 4};  // the second group runs past the table
  const GUID pinA = AudioFilterProduct::LinePair(5);
  const GUID pinB = AudioFilterProduct::LinePair(6);
  const GUID *groupPins[] = {&pinA, &pinB};
  const WCHAR *labels[] = {u"Main", u"Digital"};

  {
    // With 2 outputs there is one output pair and no multichannel output filter. The stereo output
    // becomes the main endpoint, and the input pair does not.
    SCOPED_TRACE("2 output channels, layout value 2");
    CapabilitiesRecord record = ProductRecord();
    record.output.channelCount = 2;
    record.output.kinds = stereo;
    std::vector<AudioFilterDefinition> wanted = Plan(record, 2);
    EXPECT_EQ(Name(wanted[0]), u"Zarn Tavra Stereo Out 1-2");
    EXPECT_EQ(wanted[0].mainEndpoint, 1);
    for (const AudioFilterDefinition &d : wanted)
      EXPECT_FALSE(d.direction == kOut && Name(d) == u"Zarn Tavra Multichannel Out");
    EXPECT_EQ(Name(wanted[1]), u"Zarn Tavra Stereo In 1-2");
    EXPECT_EQ(wanted[1].mainEndpoint, 0) << "8 inputs: no stereo main endpoint";
  }
  {
    // Channel 0 is S/PDIF and channels 1 to 3 are line. The first definition is the digital one,
    // kind 1 with the S/PDIF pin. The next takes the first line-pair pin, while the multichannel
    // filter is kind 0 and is not marked digital.
    SCOPED_TRACE("only the first channel digital");
    CapabilitiesRecord record = ProductRecord();
    record.output.channelCount = 4;
    record.output.kinds = firstDigital;
    std::vector<AudioFilterDefinition> wanted = Plan(record);
    const AudioFilterDefinition *multi = nullptr;
    for (const AudioFilterDefinition &d : wanted)
      if (Name(d) == u"Zarn Tavra Multichannel Out") multi = &d;
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->kindCode, 0);
    EXPECT_EQ(multi->digital, 0);
    EXPECT_EQ(wanted[0].kindCode, 1);
    EXPECT_EQ(*wanted[0].pinName, AudioFilterProduct::kSpdif);
    EXPECT_EQ(*wanted[1].pinName, AudioFilterProduct::kLine12) << "the first line pair";
  }
  {
    // With 3 outputs, no output filter may end past channel 3. Only one pair fits, so the stereo
    // input already comes second.
    SCOPED_TRACE("an odd channel count");
    CapabilitiesRecord record = ProductRecord();
    record.output.channelCount = 3;
    record.output.kinds = odd;
    for (const AudioFilterDefinition &d : Plan(record))
      if (d.direction == kOut) {
        EXPECT_LE(d.firstChannel + d.channelCount, 3u);
      }
    // Plan is run a second time on the same record; the test expects the same order from both
    // runs.
    EXPECT_EQ(Name(Plan(record)[1]), u"Zarn Tavra Stereo In 1-2") << "one render pair only";
  }
  {
    // With explicit groups, each group's label, pin name and channel count replace the generated
    // ones. The second group starts at channel 4 and, of its 4 channels, only 2 remain within 6.
    SCOPED_TRACE("explicit groups");
    CapabilitiesRecord record = ProductRecord();
    record.output.channelCount = 6;
    record.output.kinds = groups;
    record.output.filterGroupCount = 2;
    record.output.filterGroupChannelCounts = groupCounts;
    record.output.filterGroupPinNames = groupPins;
    record.output.filterGroupLabels = labels;
    std::vector<AudioFilterDefinition> wanted = Plan(record);
    EXPECT_EQ(Name(wanted[0]), u"Zarn Tavra Main");
    EXPECT_EQ(*wanted[0].pinName, pinA);
    EXPECT_EQ(wanted[0].channelCount, 4u);
    EXPECT_EQ(Name(wanted[1]), u"Zarn Tavra Digital");
    EXPECT_EQ(*wanted[1].pinName, pinB);
    EXPECT_EQ(wanted[1].firstChannel, 4u);
    EXPECT_EQ(wanted[1].channelCount, 2u) << "cut at the table's end";
    EXPECT_EQ(wanted[1].kindCode, 1);
  }
}

// Each name falls back to its shorter form when the longer one is cut.
TEST(AudioFilterPlanTest, NamesFallBackWhenCut) {
  // A product name of productChars 'P's is put in place of '#' in the expected names.
  const struct {
    size_t productChars;
    std::u16string stereo;
    std::u16string multi;
  } cases[] = {
      {30, u"Zarn # Stereo Out 1-2", u"Zarn # Multichannel Out"},
      {42, u"Zarn # Stereo Out 1-2", u"Zarn # Multi Out"},
      {48, u"Zarn # Out 1-2", u"Zarn # Multi Out"},
      {52, u"# Out 1-2", u"# Multi Out"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.productChars);
    std::u16string product(c.productChars, u'P');
    // Puts the product name in place of the single '#' in an expected name.
    auto expand = [&](std::u16string text) { return text.replace(text.find(u'#'), 1, product); };
    std::vector<AudioFilterDefinition> wanted = Plan(ProductRecord(), 6, product.c_str());
    std::u16string multi;
    for (const AudioFilterDefinition &d : wanted)
      if (d.direction == kOut && d.channelCount == 6) multi = Name(d);
    EXPECT_EQ(Name(wanted[0]), expand(c.stereo));
    EXPECT_EQ(multi, expand(c.multi));
  }
  // Too long for every form: the last one, cut and terminated.
  std::vector<AudioFilterDefinition> wanted = Plan(ProductRecord(), 6, std::u16string(70, u'P').c_str());
  // With 70 'P's even the shortest form does not fit, so the name is the first 63 characters of
  // the product name.
  EXPECT_EQ(Name(wanted[0]), std::u16string(63, u'P'));
}

}  // namespace
