// An ASIO-shaped client of the control filter in a fake process: its
// handle, double buffers in the process's shared memory (each half followed
// by a canary) and two events, with the requests an ASIO driver sends.
#pragma once

#include <array>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "ControlFilterRig.h"

namespace DirectTesting {

constexpr GUID Settings = KSPROPSETID_DeviceSettings;
constexpr GUID Direct = KSPROPSETID_DirectStreaming;
constexpr ULONG Inputs = 8;
constexpr ULONG Outputs = 6;
constexpr ULONG CanaryBytes = 64;
constexpr UCHAR Canary = 0xA5;

// One ASIO-shaped client: its handle, buffers (each half followed by a
// canary) and events.
class Client {
 public:
  Client(Kernel::FakeProcess &process, const std::u16string &path) : process_(process) {
    file = process.OpenFile(path);
    events[0] = process.CreateEvent(false, false);
    events[1] = process.CreateEvent(false, false);
  }
  NTSTATUS Set(ULONG id, void *data, ULONG length, const GUID &set = Direct) {
    return ControlFilterRig::Property(process_, file, set, id, KSPROPERTY_TYPE_SET, data, length);
  }
  NTSTATUS SetWord(ULONG id, ULONG value, const GUID &set = Direct) { return Set(id, &value, sizeof value, set); }
  template <typename T>
  std::pair<NTSTATUS, T> Get(ULONG id, const GUID &set = Direct) {
    T value{};
    NTSTATUS status = ControlFilterRig::Property(process_, file, set, id, KSPROPERTY_TYPE_GET, &value, sizeof value);
    return {status, value};
  }
  // Buffers of `bytes` per half for `channels` channels, canaries after
  // each half; the table in the caller's width.
  NTSTATUS Map(bool input, ULONG bytes) {
    ULONG channels = input ? Inputs : Outputs;
    auto &halves = input ? in : out;
    halves.assign(channels, {});
    BufferTable64 wide{};
    BufferTable32 narrow{};
    for (ULONG c = 0; c < channels; ++c)
      for (ULONG h = 0; h < 2; ++h) {
        auto *memory = static_cast<UCHAR *>(process_.AllocateShared(bytes + CanaryBytes));
        std::memset(memory + bytes, Canary, CanaryBytes);
        halves[c][h] = memory;
        wide.buffers[c][h] = reinterpret_cast<ULONG64>(memory);
        narrow.buffers[c][h] = static_cast<ULONG>(reinterpret_cast<ULONG64>(memory));
      }
    wide.bytesPerHalf = narrow.bytesPerHalf = bytes;
    (input ? inBytes_ : outBytes_) = bytes;
    return SendTable(input, wide, narrow);
  }
  // A table of `bytes` per half that names no buffer.
  NTSTATUS MapNone(bool input, ULONG bytes) {
    BufferTable64 wide{};
    BufferTable32 narrow{};
    wide.bytesPerHalf = narrow.bytesPerHalf = bytes;
    return SendTable(input, wide, narrow);
  }
  NTSTATUS SetEvents() {
    if (process_.IsAbi32Bit()) {
      DirectStreamingEvents32 narrow = {{static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(events[0])),
                                         static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(events[1])), 0, 0}};
      return Set(KSPROPERTY_DIRECTSTREAMING_EVENTS, &narrow, sizeof narrow);
    }
    DirectStreamingEvents64 wide = {{reinterpret_cast<ULONG64>(events[0]), reinterpret_cast<ULONG64>(events[1]), 0, 0}};
    return Set(KSPROPERTY_DIRECTSTREAMING_EVENTS, &wide, sizeof wide);
  }
  // Everything an ASIO driver does before its first period.
  NTSTATUS Prepare(ULONG inputBytes, ULONG outputBytes, ULONG size) {
    NTSTATUS status = Map(true, inputBytes);
    if (NT_SUCCESS(status)) status = Map(false, outputBytes);
    if (NT_SUCCESS(status)) status = SetEvents();
    if (NT_SUCCESS(status)) status = SetWord(KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, size, Settings);
    return status;
  }
  bool CanariesIntact() const {
    for (const auto *halves : {&in, &out})
      for (const auto &channel : *halves)
        for (UCHAR *half : channel)
          for (ULONG i = 0; i < CanaryBytes; ++i)
            if (half[(halves == &in ? inBytes_ : outBytes_) + i] != Canary) return false;
    return true;
  }
  bool WaitEvent(int half, std::chrono::milliseconds bound) { return process_.WaitEvent(events[half], bound); }
  // The half whose event is set, consumed; -1 when none is.
  int TakeEvent() {
    for (int h = 0; h < 2; ++h)
      if (process_.IsEventSet(events[h])) {
        process_.ResetEvent(events[h]);
        return h;
      }
    return -1;
  }
  // `half` when its event is set, consumed; -1 when it is not. A client that
  // runs late finds both events set and must still answer them in turn.
  int TakeEvent(int half) {
    if (!process_.IsEventSet(events[half])) return -1;
    process_.ResetEvent(events[half]);
    return half;
  }

  HANDLE file;
  HANDLE events[2];
  std::vector<std::array<UCHAR *, 2>> in, out;

 private:
  NTSTATUS SendTable(bool input, BufferTable64 &wide, BufferTable32 &narrow) {
    ULONG id = input ? KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS : KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS;
    return process_.IsAbi32Bit() ? Set(id, &narrow, sizeof narrow) : Set(id, &wide, sizeof wide);
  }

  Kernel::FakeProcess &process_;
  ULONG inBytes_ = 0;
  ULONG outBytes_ = 0;
};

}  // namespace DirectTesting
