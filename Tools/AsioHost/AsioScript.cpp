/*
 * Interprets one script line at a time against a created IASIO driver and prints each call, its
 * ASIO result and its outputs. createBuffers stores the buffer layout and count that Loopback
 * later needs. Loopback attaches a LoopbackMeter to the host callbacks, starts the driver, waits
 * until the meter reaches its target or times out, then stops the driver and turns the meter's and
 * the callbacks' counts into one line of figures. A driver's error result does not fail a line.
 * Only unknown calls, bad arguments and a reset that was not asked for fail it.
 */
#include "AsioScript.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include <platform/Scheduling.h>

#include "HostCallbacks.h"
#include "LoopbackMeter.h"
#include "Report.h"

namespace AsioHost {

// ASE_OK and ASE_SUCCESS are separate cases, so each is printed by its own name; any other code is
// printed as its number.
std::string ErrorName(ASIOError error) {
  switch (error) {
    case ASE_OK:
      return "ASE_OK";
    case ASE_SUCCESS:
      return "ASE_SUCCESS";
    case ASE_NotPresent:
      return "ASE_NotPresent";
    case ASE_HWMalfunction:
      return "ASE_HWMalfunction";
    case ASE_InvalidParameter:
      return "ASE_InvalidParameter";
    case ASE_InvalidMode:
      return "ASE_InvalidMode";
    case ASE_SPNotAdvancing:
      return "ASE_SPNotAdvancing";
    case ASE_NoClock:
      return "ASE_NoClock";
    case ASE_NoMemory:
      return "ASE_NoMemory";
    default:
      return std::to_string(error);
  }
}

namespace {

// The outputs follow the result after two spaces, and only when there are any.
void PrintCall(const std::string &line, const std::string &result, const std::string &outputs = {}) {
  Print("  %s -> %s%s%s\n", line.c_str(), result.c_str(), outputs.empty() ? "" : "  ", outputs.c_str());
}

// Joins the two 32-bit halves of an ASIO 64-bit value, e.g. hi 1 and lo 5 give 4294967301.
std::string Samples(ULONG hi, ULONG lo) { return std::to_string((static_cast<uint64_t>(hi) << 32) | lo); }

// 'Ob03': the time information carries the device's own position, which
// shows the meter the halves it did not see.
constexpr LONG kDevicePositionMode = 0x4F623033;

}  // namespace

bool AsioScript::Run(const std::string &line) {
  std::istringstream words(line);
  std::string call;
  words >> call;
  // Always returns true, so a call the driver rejects still counts as a line that ran.
  auto error = [&](ASIOError result, const std::string &outputs = {}) {
    PrintCall(line, ErrorName(result), outputs);
    return true;
  };
  // A blank line prints nothing and does not fail the script.
  if (call.empty()) return true;
  if (call == "init") {
    PrintCall(line, m_driver->init(nullptr) == ASIOTrue ? "ASIOTrue" : "ASIOFalse");
    return true;
  }
  if (call == "getDriverName" || call == "getErrorMessage") {
    // Zeroed, so the printed text ends even when the driver writes nothing.
    char text[128] = {};
    if (call == "getDriverName")
      m_driver->getDriverName(text);
    else
      m_driver->getErrorMessage(text);
    PrintCall(line, "\"" + std::string(text) + "\"");
    return true;
  }
  if (call == "getDriverVersion") {
    PrintCall(line, std::to_string(m_driver->getDriverVersion()));
    return true;
  }
  if (call == "loaded") {
    // Not an IASIO call: whether the host has a module loaded (by name or
    // full path), which shows what the driver loaded for it.
    std::string module;
    // Takes the rest of the line after leading spaces, so a path with spaces stays whole.
    std::getline(words >> std::ws, module);
    PrintCall(line, GetModuleHandleA(module.c_str()) != nullptr ? "yes" : "no");
    return true;
  }
  if (call == "start") return error(m_driver->start());
  if (call == "stop") return error(m_driver->stop());
  if (call == "disposeBuffers") return error(m_driver->disposeBuffers());
  if (call == "controlPanel") return error(m_driver->controlPanel());
  if (call == "outputReady") return error(m_driver->outputReady());
  if (call == "getChannels" || call == "getLatencies") {
    LONG first = 0, second = 0;
    const bool channels = call == "getChannels";
    // The same two outputs serve both calls; only their labels differ.
    ASIOError result = channels ? m_driver->getChannels(&first, &second) : m_driver->getLatencies(&first, &second);
    return error(result, (channels ? "inputs " : "input ") + std::to_string(first) +
                             (channels ? " outputs " : " output ") + std::to_string(second));
  }
  if (call == "getBufferSize") {
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASIOError result = m_driver->getBufferSize(&minimum, &maximum, &preferred, &granularity);
    return error(result, "min " + std::to_string(minimum) + " max " + std::to_string(maximum) + " preferred " +
                             std::to_string(preferred) + " granularity " + std::to_string(granularity));
  }
  if (call == "getSampleRate") {
    ASIOSampleRate rate = 0;
    ASIOError result = m_driver->getSampleRate(&rate);
    char text[32];
    std::snprintf(text, sizeof(text), "rate %g", rate);
    return error(result, text);
  }
  if (call == "getClockSources") {
    ASIOClockSource clocks[8] = {};
    // Passes the array's capacity in and gets the reported count back; the loop stops at 8 even
    // when the driver reports more.
    LONG count = 8;
    ASIOError result = m_driver->getClockSources(clocks, &count);
    std::string outputs = "count " + std::to_string(count);
    for (LONG i = 0; i < count && i < 8; ++i)
      outputs += std::string("; ") + std::to_string(clocks[i].index) + " \"" +
                 std::string(clocks[i].name, strnlen(clocks[i].name, sizeof(clocks[i].name))) + "\"" +
                 (clocks[i].isCurrentSource ? " (current)" : "");
    return error(result, outputs);
  }
  if (call == "getSamplePosition") {
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    ASIOError result = m_driver->getSamplePosition(&position, &stamp);
    return error(result, "samples " + Samples(position.hi, position.lo) + " ns " + Samples(stamp.hi, stamp.lo));
  }
  if (call == "awaitReset") {
    long milliseconds = 0;
    // A missing, zero or negative bound fails the line without waiting.
    if (!(words >> milliseconds) || milliseconds <= 0) {
      PrintCall(line, "needs a bound in milliseconds");
      return false;
    }
    const bool asked = WaitForResetRequest(static_cast<DWORD>(milliseconds));
    PrintCall(line, asked ? "asked" : "not asked");
    // Running out of time fails the line, unlike an ASIO error.
    return asked;
  }
  if (call == "callbacks") {
    std::vector<std::string> calls = TakeRecordedCalls();
    PrintCall(line, std::to_string(calls.size()) + " recorded");
    for (const std::string &recorded : calls) Print("    %s\n", recorded.c_str());
    return true;
  }

  double number = 0;
  // The number is parsed once for all four calls; setClockSource and future truncate it to LONG,
  // and future gets no argument.
  if (call == "canSampleRate" || call == "setSampleRate" || call == "setClockSource" || call == "future") {
    if (!(words >> number)) {
      PrintCall(line, "needs a number");
      return false;
    }
    if (call == "canSampleRate") return error(m_driver->canSampleRate(number));
    if (call == "setSampleRate") return error(m_driver->setSampleRate(number));
    if (call == "setClockSource") return error(m_driver->setClockSource(static_cast<LONG>(number)));
    return error(m_driver->future(static_cast<LONG>(number), nullptr));
  }
  if (call == "getChannelInfo") {
    ASIOChannelInfo info{};
    std::string direction;
    if (!(words >> info.channel >> direction) || (direction != "in" && direction != "out")) {
      PrintCall(line, "needs a channel and in or out");
      return false;
    }
    // Only "in" and "out" reach this point, so isInput is exact.
    info.isInput = direction == "in" ? ASIOTrue : ASIOFalse;
    ASIOError result = m_driver->getChannelInfo(&info);
    return error(result, "active " + std::to_string(info.isActive) + " group " + std::to_string(info.channelGroup) +
                             " type " + std::to_string(info.type) + " \"" +
                             std::string(info.name, strnlen(info.name, sizeof(info.name))) + "\"");
  }
  if (call == "loopback") {
    long switches = 0;
    if (!(words >> switches) || switches <= 0) {
      PrintCall(line, "needs a count of buffer switches");
      return false;
    }
    std::string figures;
    ASIOError result = Loopback(switches, figures);
    return error(result, figures);
  }
  if (call == "createBuffers") {
    LONG inputs = 0, outputs = 0, size = 0;
    // Caps the total at 64 entries, the span the loop below fills in m_buffers.
    if (!(words >> inputs >> outputs >> size) || inputs < 0 || outputs < 0 || inputs + outputs > 64) {
      PrintCall(line, "needs inputs, outputs (64 in all) and a size");
      return false;
    }
    for (LONG i = 0; i < inputs + outputs; ++i)
      m_buffers[i] = {i < inputs ? ASIOTrue : ASIOFalse, i < inputs ? i : i - inputs, {}};
    ASIOError result = m_driver->createBuffers(m_buffers, inputs + outputs, size, RecordingCallbacks());
    // A failed createBuffers leaves the count at 0, so a later loopback returns ASE_NotPresent.
    m_bufferCount = result == ASE_OK ? inputs + outputs : 0;
    m_bufferSize = size;
    return error(result);
  }
  PrintCall(line, "is not an IASIO call");
  return false;
}

ASIOError AsioScript::Loopback(long switches, std::string &figures) {
  if (m_bufferCount == 0) return ASE_NotPresent;
  ASIOSampleRate rate = 0;
  LONG input = 0, output = 0;
  // The rate gives both the timeout and the milliseconds of the round trip, so streaming does not
  // begin without it.
  if (ASIOError result = m_driver->getSampleRate(&rate); result != ASE_OK) return result;
  if (ASIOError result = m_driver->getLatencies(&input, &output); result != ASE_OK) return result;
  // Its result is ignored; without this mode the meter sees only the halves that reach it.
  m_driver->future(kDevicePositionMode, nullptr);
  LoopbackMeter meter(m_buffers, m_bufferCount, m_bufferSize, static_cast<uint64_t>(switches));
  // Drops counts from earlier calls, so the figures cover this run only.
  TakeMessageCounts();
  // The meter is attached before start so the first switch is counted, and it is detached only
  // after stop.
  AttachMeter(&meter);
  const ASIOError started = m_driver->start();
  const double seconds = static_cast<double>(switches) * m_bufferSize / rate;
  // Waits ten times the expected run plus 10 s; e.g. 1000 switches of 256 samples at 48000 Hz last
  // 5.333 s, giving 53333 + 10000 = 63333 ms.
  if (started == ASE_OK) meter.WaitForTarget(static_cast<DWORD>(seconds * 10'000) + 10'000);
  // Stop runs even when start failed, but start's error is the one returned.
  const ASIOError stopped = m_driver->stop();
  AttachMeter(nullptr);
  if (started != ASE_OK) return started;
  if (stopped != ASE_OK) return stopped;
  const MessageCounts counts = TakeMessageCounts();
  // A negative round trip is printed as 0 ms.
  const int64_t roundTrip = meter.RoundTrip();
  const LoopbackMeter::Scheduling &scheduling = meter.FirstSwitchScheduling();
  // snprintf cuts off any longer text at 480 bytes instead of overrunning.
  char text[480];
  std::snprintf(text, sizeof(text),
                "switches %llu round trip %lld samples (%.3f ms) latencies %d + %d = %d checked %llu mismatches %llu "
                "resets %llu messages %llu resyncs %llu (round trips %lld to %lld); switch thread class \"%s\" %d priority %d, 1 ms timer requests %u "
                "while streaming, %u after",
                static_cast<unsigned long long>(meter.Switches()), static_cast<long long>(roundTrip),
                roundTrip < 0 ? 0.0 : 1000.0 * static_cast<double>(roundTrip) / rate, static_cast<int>(input),
                static_cast<int>(output), static_cast<int>(input + output),
                static_cast<unsigned long long>(meter.Checked()), static_cast<unsigned long long>(meter.Mismatches()),
                static_cast<unsigned long long>(counts.resetRequests),
                static_cast<unsigned long long>(counts.statusMessages),
                static_cast<unsigned long long>(meter.Resyncs()), static_cast<long long>(meter.SmallestRoundTrip()),
                static_cast<long long>(meter.LargestRoundTrip()), scheduling.task.c_str(),
                scheduling.classPriority, scheduling.threadPriority, scheduling.timerRequests,
                platform::TimerPeriodRequests(1));
  figures = text;
  return ASE_OK;
}

}  // namespace AsioHost
