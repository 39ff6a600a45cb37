/*
 * Turns the harness's argument list into Options. Each argument starting with "--" takes the next
 * argument as its value and passes it to that option's validator; any other argument is a
 * candidate path. A failing validator stops parsing with a one-line error. After the loop,
 * required options and their consistency are checked, with FrameBytes deriving the default frame
 * size from the format.
 */
#include "HarnessOptions.h"

#include <combaseapi.h>
#include <ksmedia.h>

namespace KsHarness {

namespace {

constexpr ULONG kMaxFrames = 1'000'000;
constexpr ULONG kMaxFrameBytes = 1 << 20;

// A decimal number in [low, high], digits only.
bool Number(const std::u16string &text, ULONG low, ULONG high, ULONG &out) {
  // At most nine digits keeps the value below 10^9, inside a 32-bit ULONG, so the accumulation
  // cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  ULONG value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  if (value < low || value > high) return false;
  // out changes only on success.
  out = value;
  return true;
}

bool Guid(const std::u16string &text, GUID &out) { return CLSIDFromString(text.c_str(), &out) == S_OK; }

std::vector<std::u16string> Split(const std::u16string &text) {
  // Starting with one empty part gives one part more than there are commas: "" gives one empty
  // part, "a,,b" gives three.
  std::vector<std::u16string> parts(1);
  for (char16_t c : text) {
    if (c == u',')
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  return parts;
}

bool Category(const std::u16string &text, GUID &out) {
  if (text == u"audio")
    out = KSCATEGORY_AUDIO;
  else if (text == u"render")
    out = KSCATEGORY_RENDER;
  else if (text == u"capture")
    out = KSCATEGORY_CAPTURE;
  else
    return Guid(text, out);
  return true;
}

bool Pcm(const std::u16string &text, Options &options) {
  std::vector<std::u16string> parts = Split(text);
  // "44100,2,16" sets rate 44100, channels 2 and bits 16. "44100,2,12" fails because 12 is not a
  // whole number of bytes. Fields parsed before a failure stay written.
  if (parts.size() != 3 || !Number(parts[0], 1000, 384000, options.rate) ||
      !Number(parts[1], 1, 32, options.channels) || !Number(parts[2], 8, 32, options.bits) || options.bits % 8 != 0)
    return false;
  options.pcm = true;
  return true;
}

bool Format(const std::u16string &text, Options &options) {
  std::vector<std::u16string> parts = Split(text);
  if (parts.size() != 3 || !Guid(parts[0], options.major) || !Guid(parts[1], options.subFormat) ||
      !Guid(parts[2], options.specifier))
    return false;
  // Clearing music as well makes --format undo an earlier --music.
  options.pcm = false;
  options.music = false;
  return true;
}

bool Music(const std::u16string &text, Options &options) {
  if (text != u"midi") return false;
  options.pcm = false;
  options.music = true;
  options.major = KSDATAFORMAT_TYPE_MUSIC;
  options.subFormat = KSDATAFORMAT_SUBTYPE_MIDI;
  options.specifier = KSDATAFORMAT_SPECIFIER_NONE;
  return true;
}

std::string Narrow(const std::u16string &text) {
  std::string out;
  // Error text shows at most 40 code units, with anything non-printable or non-ASCII shown as '?'.
  for (char16_t c : text.substr(0, 40)) out.push_back(c < 0x80 && c >= 0x20 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

// An explicit --frame-bytes wins and MIDI defaults to 96. Otherwise the frame is 10 ms: rate/100
// blocks for PCM, 480 blocks otherwise. The default 48000,2,32 gives 480 * 8 = 3840 bytes;
// --format gives 480, since its block is one byte.
ULONG Options::FrameBytes() const {
  if (frameBytes != 0) return frameBytes;
  if (music) return 96;
  ULONG perTenMs = pcm ? rate / 100 : 480;
  return perTenMs * BlockBytes();
}

bool ParseOptions(const std::vector<std::u16string> &arguments, Options &options, std::string &error) {
  options = Options{};
  options.category = KSCATEGORY_AUDIO;
  bool direction = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string &argument = arguments[i];
    // Anything not starting with "--", a lone "-" included, is a path.
    if (argument.size() < 2 || argument[0] != u'-' || argument[1] != u'-') {
      options.paths.push_back(argument);
      continue;
    }
    if (i + 1 == arguments.size()) {
      error = "option " + Narrow(argument) + " needs a value";
      return false;
    }
    // The value is taken as it is, even if it starts with "--".
    const std::u16string &value = arguments[++i];
    bool good = true;
    if (argument == u"--category") {
      good = Category(value, options.category);
    } else if (argument == u"--name") {
      options.name = value;
      good = !value.empty();
    } else if (argument == u"--pin") {
      good = Number(value, 0, 255, options.pinId);
    } else if (argument == u"--play" || argument == u"--record") {
      // A second --play or --record, of either kind, fails.
      good = !direction && !value.empty();
      direction = true;
      options.play = argument == u"--play";
      // Recording always goes to a file; when playing, "ramp" and "notes" are keywords and any
      // other value is a file path.
      options.signal = !options.play        ? Signal::File
                       : value == u"ramp"   ? Signal::Ramp
                       : value == u"notes"  ? Signal::Notes
                                            : Signal::File;
      if (options.signal == Signal::File) options.file = value;
    } else if (argument == u"--frames") {
      good = Number(value, 1, kMaxFrames, options.frames);
    } else if (argument == u"--frame-bytes") {
      good = Number(value, 1, kMaxFrameBytes, options.frameBytes);
    } else if (argument == u"--pcm") {
      good = Pcm(value, options);
    } else if (argument == u"--format") {
      good = Format(value, options);
    } else if (argument == u"--music") {
      good = Music(value, options);
    } else if (argument == u"--report") {
      options.report = value;
      good = !value.empty();
    } else {
      error = "unknown option " + Narrow(argument);
      return false;
    }
    if (!good) {
      error = "bad value for " + Narrow(argument) + ": " + Narrow(value);
      return false;
    }
  }
  // The first failing check sets the error. With --pcm 48000,2,24 the blocks are six bytes, so
  // --frame-bytes 1000 fails (1000 % 6 = 4). Notes must be chosen exactly when playing with
  // --music: --music midi --play ramp fails, and so does --play notes without --music.
  if (options.name.empty())
    error = "--name is required";
  else if (!direction)
    error = "--play or --record is required";
  else if (options.paths.empty())
    error = "no interface paths";
  else if (options.FrameBytes() % options.BlockBytes() != 0 || options.FrameBytes() > kMaxFrameBytes)
    error = "frame bytes are not whole sample frames or too many";
  else if ((options.signal == Signal::Notes) != (options.play && options.music))
    error = options.music ? "a MIDI pin plays notes only" : "notes need --music midi";
  return error.empty();
}

}  // namespace KsHarness
