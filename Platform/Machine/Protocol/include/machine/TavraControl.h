// A TavraControl request checked as it arrived, before the daemon acts on it,
// and the same request built by a client. The request comes from outside
// (any tool or test that reaches the daemon's socket), so its sizes are
// checked against the datagram: a payload whose stated size is not what
// arrived, that is not whole items, or that an action does not take is
// refused with ERROR_BAD_LENGTH; values outside their ranges with
// ERROR_INVALID_PARAMETER. Either comes with a one-line reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <machine/KernelMessages.h>

namespace machine {

struct TavraCommand {
  uint32_t port = 0;
  TavraAction action = TavraAction::Loopback;
  uint32_t value = 0;
  uint32_t value2 = 0;
  // Exactly one of these holds the payload, for the action that takes it.
  std::vector<TavraMidiEvent> midi;
  std::vector<TavraFaultRule> faults;
  std::vector<TavraInjectedPacket> packets;

  bool operator==(const TavraCommand &) const;
};

// The size of one payload item of an action; 0 for an action without one.
size_t TavraPayloadItemBytes(TavraAction action);

// 0 and the command, or the Win32 error and why. `message` is the whole
// datagram (header included), `size` its length.
uint32_t DecodeTavraControl(const uint8_t *message, size_t size, TavraCommand &out, std::string &why);
// The request's datagram.
std::vector<uint8_t> EncodeTavraControl(const TavraCommand &command);

}  // namespace machine
