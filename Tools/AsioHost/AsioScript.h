// One line of an ASIO host script: an IASIO call by its name with its
// arguments, e.g. "init", "canSampleRate 48000", "getChannelInfo 0 in",
// "createBuffers 2 2 512" (inputs, outputs, size), "future 10", and
// "callbacks", which prints the callbacks the driver made since the last
// time, and "loaded MODULE", whether the host has that module loaded. Each
// line prints the call, its result and its outputs. "loopback N" measures
// the round trip through a device in loopback over N buffer switches of
// the created buffers (LoopbackMeter.h): start, the switches, stop, then
// the figures beside getLatencies. "awaitReset MS" waits at most MS
// milliseconds until the driver has asked for a reset (a line that fails
// when it has not), so that a host streams until its device goes.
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
  // Streams until the meter has seen the switches (bounded: ten times their
  // time at the rate, and 10 s more) and stops. ASE_NotPresent without
  // buffers; a failing call's error; else ASE_OK with the figures.
  ASIOError Loopback(long switches, std::string &figures);

  IASIO *m_driver;
  ASIOBufferInfo m_buffers[64] = {};
  long m_bufferCount = 0;
  long m_bufferSize = 0;
};

// "ASE_OK", "ASE_NotPresent", ... or the number.
std::string ErrorName(ASIOError error);

}  // namespace AsioHost
