// The audio-stack harness program (command line: HarnessOptions.h). It does
// with one pin what the audio stack does: finds the filter among the paths
// it is given by category and "FriendlyName", opens it, creates the pin
// with KsCreatePin, runs it, keeps four frames queued with DeviceIoControl
// and OVERLAPPED, plays a ramp or a file, or records into a file, and
// reports. The report (--report, and stdout) has one "key value" line each:
//   filter PATH        the filter it used
//   frames N           frames completed
//   bytes N            their DataUsed together
//   ramp-start N       (recording) the first frame of the ramp, -1: none
//   ramp-frames N      (recording) frames from there to the last non-zero one
//   gaps N             (recording) frames of those not one step on
//   dry N              (recording, playing) times every frame queued had
//                      come back done: the driver held none to fill or to
//                      play until one went back (the harness was late, as
//                      on a loaded host)
//   events N           (MIDI recording) KSMUSICFORMAT events read
//   notes N            (MIDI recording) note-ons among them
//   note-start N       (MIDI recording) the first one's number in the notes, -1: none
//   note-gaps N        (MIDI recording) note-ons not the one after the one before
//   bad-frames N       (MIDI recording) frames whose events did not fit their bytes
//   removed STATUS     the device went: the status of the first frame still
//                      queued that ended with an error once the pin stopped
//   error TEXT         what stopped it
// Exit codes: 0 done, 2 bad command line, 3 no filter matches, 4 the filter
// or the pin refused, 5 a frame failed, 6 the file could not be read or
// written, 7 the device was removed.
//
// As the audio stack does, it watches for its filter's removal
// (RemovalWatch.h): at a removal it stops the pin, collects the frames,
// which the driver ends, and closes the pin and the filter.
#include <windows.h>

#include <corecrt_io.h>
#include <ks.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <platform/DeviceInterfaceKey.h>

#include "HarnessOptions.h"
#include "MusicFrames.h"
#include "PinConnect.h"
#include "RampSignal.h"
#include "RemovalWatch.h"

using namespace KsHarness;

namespace {

constexpr int kQueued = 4;

enum Exit { kDone = 0, kUsage = 2, kNoFilter = 3, kRefused = 4, kFrameFailed = 5, kFileFailed = 6, kRemoved = 7 };

// Files through the C runtime's descriptors (paths under C:\).
bool ReadWholeFile(const std::u16string &path, std::vector<uint8_t> &data) {
  int descriptor = -1;
  if (_wsopen_s(&descriptor, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) return false;
  uint8_t chunk[65536];
  int read;
  while ((read = _read(descriptor, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + read);
  _close(descriptor);
  return read == 0;
}

bool WriteWholeFile(const std::u16string &path, const void *data, size_t bytes) {
  int descriptor = -1;
  if (_wsopen_s(&descriptor, path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYNO,
                _S_IREAD | _S_IWRITE) != 0)
    return false;
  bool good = _write(descriptor, data, static_cast<unsigned>(bytes)) == static_cast<int>(bytes);
  return _close(descriptor) == 0 && good;
}

class Report {
 public:
  explicit Report(std::u16string path) : path_(std::move(path)) {}
  ~Report() {
    std::fputs(text_.c_str(), stdout);
    if (!path_.empty()) WriteWholeFile(path_, text_.data(), text_.size());
  }
  void Add(const char *key, const std::string &value) { text_ += std::string(key) + " " + value + "\n"; }
  void Add(const char *key, long long value) { Add(key, std::to_string(value)); }

 private:
  std::u16string path_;
  std::string text_;
};

std::string Narrow(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// The path's category is the braced GUID before its reference string.
bool NamesCategory(const std::u16string &path, const GUID &category) {
  WCHAR text[40];
  if (StringFromGUID2(category, text, 40) == 0) return false;
  std::u16string wanted = u"#" + std::u16string(text);
  std::u16string upper;
  for (char16_t c : path) upper.push_back(Upper(c));
  size_t at = upper.find(wanted);
  return at != std::u16string::npos && (at + wanted.size() == upper.size() || upper[at + wanted.size()] == u'\\');
}

std::u16string FriendlyName(const std::u16string &path) {
  std::u16string keyPath = platform::DeviceInterfaceKeyPath(path);
  HKEY key = nullptr;
  if (keyPath.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  WCHAR name[256] = {};
  DWORD type = 0, bytes = sizeof name - sizeof(WCHAR);
  LSTATUS status = RegQueryValueExW(key, u"FriendlyName", nullptr, &type, reinterpret_cast<LPBYTE>(name), &bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::u16string(name) : std::u16string();
}

std::string StatusText(ULONG_PTR status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

DWORD SetState(HANDLE pin, KSSTATE state) {
  KSPROPERTY property{{{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET}}};
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  BOOL done =
      DeviceIoControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state, &bytes, &overlapped);
  if (!done && GetLastError() == ERROR_IO_PENDING) done = GetOverlappedResult(pin, &overlapped, &bytes, TRUE);
  DWORD error = done ? ERROR_SUCCESS : GetLastError();
  CloseHandle(overlapped.hEvent);
  return error;
}

// One frame slot: its header goes with each request, its data lies in
// memory the kernel may lock (VirtualAlloc).
struct Slot {
  KSSTREAM_HEADER header{};
  OVERLAPPED overlapped{};
  uint8_t *data = nullptr;
  bool queued = false;
};

class Stream {
 public:
  Stream(const Options &options, HANDLE pin, HANDLE gone, Report &report)
      : options_(options),
        pin_(pin),
        gone_(gone),
        report_(report),
        ramp_(options.SampleBytes(), options.pcm ? options.channels : 1) {}

  int Run() {
    frameBytes_ = options_.FrameBytes();
    if (options_.play && options_.signal == Signal::File) {
      if (!ReadWholeFile(options_.file, source_)) return Fail(kFileFailed, "cannot read the file to play");
      total_ = static_cast<ULONG>((source_.size() + frameBytes_ - 1) / frameBytes_);
      if (total_ > options_.frames) total_ = options_.frames;
    } else {
      total_ = options_.frames;
    }
    memory_ = static_cast<uint8_t *>(
        VirtualAlloc(nullptr, size_t{frameBytes_} * kQueued, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (memory_ == nullptr) return Fail(kFrameFailed, "no memory for frames");
    for (int i = 0; i < kQueued; ++i) {
      slots_[i].data = memory_ + size_t{frameBytes_} * i;
      slots_[i].overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    int result = Pump();
    // The stop ends every frame still queued; after a removal the first of
    // them tells how the driver ended the stream.
    SetState(pin_, KSSTATE_STOP);
    // A frame may still have completed well between the removal and the
    // stop; the first that did not tells.
    bool first = true;
    for (int i = 0; i < kQueued; ++i) {
      Slot &slot = slots_[(next_ + i) % kQueued];
      if (slot.queued) {
        DWORD bytes = 0;
        if (!GetOverlappedResult(pin_, &slot.overlapped, &bytes, TRUE) && result == kRemoved && first) {
          report_.Add("removed", StatusText(slot.overlapped.Internal));
          first = false;
        }
      }
      CloseHandle(slot.overlapped.hEvent);
    }
    if (result == kRemoved && first) report_.Add("removed", "none ended with an error");
    VirtualFree(memory_, 0, MEM_RELEASE);
    report_.Add("frames", completed_);
    report_.Add("bytes", static_cast<long long>(bytes_));
    if (options_.play) report_.Add("dry", dry_);
    if (!options_.play && result == kDone) {
      if (!WriteWholeFile(options_.file, recording_.data(), recording_.size()))
        return Fail(kFileFailed, "cannot write the recording");
      if (options_.music) {
        NoteCheck notes = ExamineNotes(music_);
        report_.Add("events", static_cast<long long>(music_.events));
        report_.Add("notes", static_cast<long long>(notes.messages));
        report_.Add("note-start", notes.start);
        report_.Add("note-gaps", static_cast<long long>(notes.gaps));
        report_.Add("bad-frames", static_cast<long long>(music_.badFrames));
        return result;
      }
      RampSignal::Check check = ramp_.Examine(recording_);
      report_.Add("ramp-start", check.start);
      report_.Add("ramp-frames", static_cast<long long>(check.frames));
      report_.Add("gaps", static_cast<long long>(check.gaps));
      report_.Add("dry", dry_);
    }
    return result;
  }

 private:
  int Fail(int code, const std::string &why) {
    report_.Add("error", why);
    return code;
  }

  bool Send(Slot &slot) {
    ULONG bytes = frameBytes_;
    if (options_.play) {
      if (options_.signal == Signal::Ramp) {
        ramp_.Fill(slot.data, bytes);
      } else if (options_.signal == Signal::Notes) {
        bytes = static_cast<ULONG>(notes_.Fill(slot.data, bytes));
      } else {
        size_t at = size_t{sent_} * frameBytes_;
        bytes = static_cast<ULONG>(std::min<size_t>(frameBytes_, source_.size() - at));
        std::copy(source_.begin() + at, source_.begin() + at + bytes, slot.data);
      }
    }
    slot.header = {};
    slot.header.Size = sizeof(KSSTREAM_HEADER);
    slot.header.FrameExtent = frameBytes_;
    slot.header.DataUsed = options_.play ? bytes : 0;
    slot.header.Data = slot.data;
    ResetEvent(slot.overlapped.hEvent);
    slot.queued = true;
    ++sent_;
    BOOL done = DeviceIoControl(pin_, options_.play ? IOCTL_KS_WRITE_STREAM : IOCTL_KS_READ_STREAM, nullptr, 0,
                                &slot.header, sizeof slot.header, nullptr, &slot.overlapped);
    return done || GetLastError() == ERROR_IO_PENDING;
  }

  // While frames are still to go out: every other slot's frame is done as
  // well as the one collected, so the driver holds none of this stream's.
  bool QueueRanDry() const {
    if (sent_ >= total_) return false;
    for (int i = 1; i < kQueued; ++i) {
      const Slot &other = slots_[(next_ + i) % kQueued];
      if (other.queued && WaitForSingleObject(other.overlapped.hEvent, 0) != WAIT_OBJECT_0) return false;
    }
    return true;
  }

  // Frames go out in order and are collected in order, one slot at a time,
  // until the device goes.
  int Pump() {
    for (int i = 0; i < kQueued && sent_ < total_; ++i)
      if (!Send(slots_[i])) return Fail(kFrameFailed, "a frame was refused: error " + std::to_string(GetLastError()));
    if (DWORD error = SetState(pin_, KSSTATE_RUN))
      return Fail(kRefused, "the pin does not run: error " + std::to_string(error));
    for (; completed_ < total_; next_ = (next_ + 1) % kQueued) {
      Slot &slot = slots_[next_];
      const HANDLE waits[] = {slot.overlapped.hEvent, gone_};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 &&
          WaitForSingleObject(slot.overlapped.hEvent, 0) != WAIT_OBJECT_0)
        return Fail(kRemoved, "the device was removed");
      DWORD bytes = 0;
      BOOL good = GetOverlappedResult(pin_, &slot.overlapped, &bytes, TRUE);
      slot.queued = false;
      if (!good)
        return Fail(kFrameFailed, std::string("frame ") + std::to_string(completed_) +
                                      " failed: status " + StatusText(slot.overlapped.Internal));
      ++completed_;
      bytes_ += slot.header.DataUsed;
      if (QueueRanDry()) ++dry_;
      if (!options_.play) {
        recording_.insert(recording_.end(), slot.data, slot.data + slot.header.DataUsed);
        if (options_.music) ReadMusicFrame(slot.data, slot.header.DataUsed, music_);
      }
      if (sent_ < total_ && !Send(slot))
        return Fail(kFrameFailed, "a frame was refused: error " + std::to_string(GetLastError()));
    }
    return kDone;
  }

  const Options &options_;
  HANDLE pin_;
  HANDLE gone_;
  Report &report_;
  RampSignal ramp_;
  NoteSignal notes_;
  MusicRecording music_;
  ULONG frameBytes_ = 0;
  ULONG total_ = 0;
  ULONG sent_ = 0;
  ULONG completed_ = 0;
  ULONG dry_ = 0;
  int next_ = 0;  // the slot collected next
  uint64_t bytes_ = 0;
  uint8_t *memory_ = nullptr;
  Slot slots_[kQueued];
  std::vector<uint8_t> source_;
  std::vector<uint8_t> recording_;
};

}  // namespace

int wmain(int argc, WCHAR **argv) {
  std::vector<std::u16string> arguments(argv + 1, argv + argc);
  Options options;
  std::string error;
  bool parsed = ParseOptions(arguments, options, error);
  Report report(options.report);
  if (!parsed) {
    report.Add("error", error);
    return kUsage;
  }
  std::u16string path;
  for (const std::u16string &candidate : options.paths)
    if (NamesCategory(candidate, options.category) && FriendlyName(candidate) == options.name) {
      path = candidate;
      break;
    }
  if (path.empty()) {
    report.Add("error", "no filter of that category is named " + Narrow(options.name));
    return kNoFilter;
  }
  report.Add("filter", Narrow(path));
  RemovalWatch removal;
  if (!removal.Start(path, options.category)) {
    report.Add("error", "cannot watch for the device's removal: error " + std::to_string(GetLastError()));
    return kRefused;
  }
  HANDLE filter =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (filter == INVALID_HANDLE_VALUE) {
    report.Add("error", "the filter does not open: error " + std::to_string(GetLastError()));
    return kRefused;
  }
  std::vector<uint8_t> connect = PinConnect(options);
  HANDLE pin = nullptr;
  DWORD refused = KsCreatePin(filter, reinterpret_cast<PKSPIN_CONNECT>(connect.data()),
                              options.play ? GENERIC_WRITE : GENERIC_READ, &pin);
  if (refused != ERROR_SUCCESS) {
    CloseHandle(filter);
    report.Add("error", "the pin is refused: error " + std::to_string(refused));
    return kRefused;
  }
  int result = Stream(options, pin, removal.gone(), report).Run();
  CloseHandle(pin);
  CloseHandle(filter);
  return result;
}
