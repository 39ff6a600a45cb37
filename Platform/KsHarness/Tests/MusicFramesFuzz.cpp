// libFuzzer entry for the harness's reader of MIDI-in frames (a driver's
// output): the input is one frame, in memory of exactly its size. Whatever
// it holds, the reader stays within it and counts only whole events.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "MusicFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<uint8_t[]> frame(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(frame.get(), data, size);
  KsHarness::MusicRecording recording;
  KsHarness::ReadMusicFrame(frame.get(), size, recording);
  if (recording.events * 8 > size || recording.notes.size() % 2 != 0) std::abort();
  KsHarness::ExamineNotes(recording);
  return 0;
}
