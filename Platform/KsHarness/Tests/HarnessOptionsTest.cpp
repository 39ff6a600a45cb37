// The harness's command line: what it accepts and what each option sets,
// what it refuses with a reason, and the pin create it makes of them.
#include <gtest/gtest.h>

#include <ks.h>
#include <ksmedia.h>

#include <cstring>

#include "HarnessOptions.h"
#include "PinConnect.h"

using namespace KsHarness;

namespace {

// A filter path given as the trailing positional argument. kGuid is the braced form used wherever
// an option takes a GUID.
constexpr char16_t kPath[] = u"\\\\?\\root#system#0000#{7b2e0c01-3c4d-4e5f-8091-a2b3c4d5e6f7}\\PINFILTER";
constexpr char16_t kGuid[] = u"{7B2E0C01-3C4D-4E5F-8091-A2B3C4D5E6F7}";

// Turns a braced list into the argument vector ParseOptions takes, so each case reads as a command
// line.
std::vector<std::u16string> Line(std::initializer_list<std::u16string> parts) { return parts; }

// One Options object is reused across the parses. Each line's checks expect only what that line
// sets or defaults, with nothing left from the line before.
TEST(HarnessOptions, AcceptsWhatTheDemoAndTestsPass) {
  Options options;
  std::string error;
  ASSERT_TRUE(ParseOptions(Line({u"--category", u"render", u"--name", u"Zarn Tavra Stereo Out 1-2", u"--play", u"ramp",
                                 u"--frames", u"1000", kPath, u"\\\\?\\other"}),
                           options, error))
      << error;
  EXPECT_EQ(options.category, KSCATEGORY_RENDER);
  EXPECT_EQ(options.name, u"Zarn Tavra Stereo Out 1-2");
  EXPECT_TRUE(options.play);
  EXPECT_EQ(options.signal, Signal::Ramp);
  EXPECT_EQ(options.frames, 1000u);
  // Both trailing arguments count as paths, including one that names no real filter.
  EXPECT_EQ(options.paths.size(), 2u);
  // 10 ms of 48 kHz stereo 32-bit by default.
  EXPECT_EQ(options.FrameBytes(), 480u * 8);

  // A category given as a GUID, three GUIDs for --format, and --frame-bytes in place of --frames.
  ASSERT_TRUE(ParseOptions(Line({u"--category", kGuid, u"--name", u"Pin Test Filter", u"--record", u"C:\\rec.raw",
                                 u"--pin", u"1", u"--format", std::u16string(kGuid) + u"," + kGuid + u"," + kGuid,
                                 u"--frame-bytes", u"1000", u"--report", u"C:\\report.txt", kPath}),
                           options, error))
      << error;
  EXPECT_FALSE(options.play);
  EXPECT_EQ(options.file, u"C:\\rec.raw");
  EXPECT_EQ(options.pinId, 1u);
  EXPECT_FALSE(options.pcm);
  // A non-PCM format has a 1-byte block, so any frame size is whole, and 1000 is taken as given.
  EXPECT_EQ(options.BlockBytes(), 1u);
  EXPECT_EQ(options.FrameBytes(), 1000u);
  EXPECT_EQ(options.report, u"C:\\report.txt");
  // Data1 is the first field of the GUID parsed from kGuid.
  EXPECT_EQ(options.category.Data1, 0x7B2E0C01u);

  ASSERT_TRUE(
      ParseOptions(Line({u"--name", u"x", u"--play", u"C:\\a.raw", u"--pcm", u"44100,6,16", kPath}), options, error));
  EXPECT_EQ(options.signal, Signal::File);
  // This line names no category; the check expects the default rather than the previous line's
  // GUID.
  EXPECT_EQ(options.category, KSCATEGORY_AUDIO);
  EXPECT_EQ(options.BlockBytes(), 12u);
  // 6 channels of 16 bits give a 12-byte block. 10 ms at 44100 Hz is 441 sample frames, so 441 ×
  // 12 = 5292 bytes.
  EXPECT_EQ(options.FrameBytes(), 441u * 12);

  // MIDI: notes played, or a recording read as events; eight notes a frame.
  ASSERT_TRUE(ParseOptions(Line({u"--name", u"Tavra", u"--pin", u"0", u"--music", u"midi", u"--play", u"notes", kPath}),
                           options, error))
      << error;
  EXPECT_EQ(options.signal, Signal::Notes);
  EXPECT_TRUE(options.music);
  EXPECT_FALSE(options.pcm);
  EXPECT_EQ(options.major, KSDATAFORMAT_TYPE_MUSIC);
  EXPECT_EQ(options.subFormat, KSDATAFORMAT_SUBTYPE_MIDI);
  EXPECT_EQ(options.specifier, KSDATAFORMAT_SPECIFIER_NONE);
  // 96 bytes is 8 events of 12 bytes (NoteSignal::kEventBytes).
  EXPECT_EQ(options.FrameBytes(), 96u);
  // With --music midi, --record takes a file and needs no signal.
  ASSERT_TRUE(ParseOptions(Line({u"--name", u"Tavra", u"--music", u"midi", u"--record", u"C:\\m.raw", kPath}),
                           options, error))
      << error;
  EXPECT_FALSE(options.play);
}

TEST(HarnessOptions, RefusesWithAReason) {
  // Each line must be refused. The cases cover: both --play and --record; a zero or non-numeric
  // frame count; a negative pin; a --pcm with two fields, or with 12 bits; a --format that does
  // not parse; an unknown category word; an unknown option; and an option with no value after it.
  const std::vector<std::u16string> lines[] = {
      {},
      {u"--name", u"x", kPath},               // no direction
      {u"--play", u"ramp", kPath},            // no name
      {u"--name", u"x", u"--play", u"ramp"},  // no paths
      {u"--name", u"x", u"--play", u"ramp", u"--record", u"f", kPath},
      {u"--name", u"x", u"--play", u"ramp", u"--frames", u"0", kPath},
      {u"--name", u"x", u"--play", u"ramp", u"--frames", u"12a", kPath},
      {u"--name", u"x", u"--play", u"ramp", u"--pin", u"-1", kPath},
      {u"--name", u"x", u"--play", u"ramp", u"--pcm", u"48000,2", kPath},
      {u"--name", u"x", u"--play", u"ramp", u"--pcm", u"48000,2,12", kPath},
      {u"--name", u"x", u"--play", u"ramp", u"--format", u"{x},{y},{z}", kPath},
      {u"--name", u"x", u"--play", u"ramp", u"--category", u"speakers", kPath},
      {u"--name", u"x", u"--play", u"ramp", u"--frame-bytes", u"100", kPath},  // not whole frames of 8
      {u"--name", u"x", u"--play", u"ramp", u"--loud", u"yes", kPath},
      {u"--name", u"x", u"--play", u"ramp", kPath, u"--frames"},
      {u"--name", u"x", u"--play", u"notes", kPath},                          // notes need the music format
      {u"--name", u"x", u"--music", u"midi", u"--play", u"ramp", kPath},      // a MIDI pin plays notes
      {u"--name", u"x", u"--music", u"directmusic", u"--play", u"notes", kPath},
  };
  for (const auto &line : lines) {
    Options options;
    std::string error;
    // The line's size tells which case failed.
    EXPECT_FALSE(ParseOptions(line, options, error)) << line.size();
    EXPECT_FALSE(error.empty());
    // The reason must be a single line; the fuzz entry checks the same thing.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(PinConnect, CarriesThePinAndTheFormat) {
  Options options;
  std::string error;
  ASSERT_TRUE(ParseOptions(Line({u"--name", u"x", u"--play", u"ramp", u"--pin", u"1", kPath}), options, error));
  std::vector<uint8_t> bytes = PinConnect(options);
  // 104 is sizeof KSDATAFORMAT (64) plus sizeof WAVEFORMATEXTENSIBLE (40).
  ASSERT_EQ(bytes.size(), sizeof(KSPIN_CONNECT) + 104);
  KSPIN_CONNECT connect;
  std::memcpy(&connect, bytes.data(), sizeof connect);
  EXPECT_EQ(connect.PinId, 1u);
  EXPECT_EQ(connect.Interface.Set, KSINTERFACESETID_Standard);
  KSDATAFORMAT format;
  std::memcpy(&format, bytes.data() + sizeof connect, sizeof format);
  // FormatSize counts the format alone, not the KSPIN_CONNECT before it.
  EXPECT_EQ(format.FormatSize, 104u);
  EXPECT_EQ(format.MajorFormat, KSDATAFORMAT_TYPE_AUDIO);
  EXPECT_EQ(format.Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX);
  WAVEFORMATEXTENSIBLE wave;
  std::memcpy(&wave, bytes.data() + sizeof connect + sizeof format, sizeof wave);
  EXPECT_EQ(wave.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(wave.Format.nChannels, 2);
  EXPECT_EQ(wave.Format.nBlockAlign, 8);
  // The defaults give 48000 Hz × 8-byte block = 384000.
  EXPECT_EQ(wave.Format.nAvgBytesPerSec, 384000u);
  EXPECT_EQ(wave.Format.cbSize, 22);
  EXPECT_EQ(wave.Samples.wValidBitsPerSample, 32);
  EXPECT_EQ(wave.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);

  ASSERT_TRUE(ParseOptions(Line({u"--name", u"x", u"--play", u"ramp", u"--format",
                                 std::u16string(kGuid) + u"," + kGuid + u"," + kGuid, kPath}),
                           options, error));
  // With --format, the data format is only the KSDATAFORMAT header.
  EXPECT_EQ(PinConnect(options).size(), sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT));
}

}  // namespace
