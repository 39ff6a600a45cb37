// One line of an ASIO host script: an IASIO call by its name with its
// arguments, e.g. "init", "canSampleRate 48000", "getChannelInfo 0 in",
// "createBuffers 2 2 512" (inputs, outputs, size), "future 10", and
// "callbacks", which prints the callbacks the driver made since the last
// time, and "loaded MODULE", whether the host has that module loaded. Each
// line prints the call, its result and its outputs.
#pragma once

#include <AsioInterface.h>

#include <string>

namespace AsioHost {

// Holds what a script's calls keep between lines (the buffers the driver
// filled in), for one driver object.
class AsioScript {
 public:
  explicit AsioScript(IASIO *driver) : m_driver(driver) {}

  // False for a line that names no call or lacks its arguments (printed).
  bool Run(const std::string &line);

 private:
  IASIO *m_driver;
  ASIOBufferInfo m_buffers[64] = {};
};

// "ASE_OK", "ASE_NotPresent", ... or the number.
std::string ErrorName(ASIOError error);

}  // namespace AsioHost
