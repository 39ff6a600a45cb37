// Direct streaming through the control filter from a process, as the ASIO
// driver streams: double buffers per channel in the process's shared memory,
// two events, the buffer size, start, and the loop of waiting for a half's
// event and answering BUFFER_READY for it; the refusals, the status word,
// the WAIT requests and the 32-bit callers' layouts.
#include <ControlFilter.h>
#include <TavraDevice.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DirectStreamClient.h"
#include "RampTrip.h"

namespace {

using namespace std::chrono_literals;
using namespace DirectTesting;

const bool kRealTime = TestKernelMode().RealTime();

class ControlFilterDirectTest : public ControlFilterRig {
 protected:
  // Periods of the loop: the half of each event in order and the position
  // after each, answering every event with BUFFER_READY of the half the
  // client filled.
  struct Run {
    std::vector<int> halves;
    std::vector<ULONG64> positions;
    // Real-time clock only: the position once the answer returned, and the
    // kernel's time (ns) of the reads after the wake and after the answer.
    std::vector<ULONG64> answered;
    std::vector<ULONG64> wokeNs, answeredNs;
    ULONG rate = 0;
    std::vector<NTSTATUS> answers;
    std::vector<ULONG> statuses;
  };
  // Stepped, the kernel's time goes by in 250 us steps and every event is
  // seen in the step it was set; on the real-time clock the loop waits for
  // the next half's event as a client does.
  // `fill`, when given, fills the output of the half about to be answered.
  Run Loop(Client &client, int events, const std::function<void(ULONG half)> &fill = {}) {
    Run run;
    if (kRealTime) run.rate = client.Get<ULONG>(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, Settings).second;
    for (int step = 0; step < events * 400 && static_cast<int>(run.halves.size()) < events; ++step) {
      int half;
      if (kRealTime) {
        half = run.halves.empty() ? 1 : 1 - run.halves.back();
        if (!client.WaitEvent(half, 5s)) break;
      } else {
        RunFor(2500);
        half = client.TakeEvent();
        if (half < 0) continue;
      }
      run.halves.push_back(half);
      const DirectStreamPosition woke = client.Get<DirectStreamPosition>(KSPROPERTY_DIRECTSTREAMING_POSITION).second;
      run.positions.push_back(woke.samplePosition);
      run.wokeNs.push_back(woke.timeNanoseconds);
      // Half h became current: the other half's input is complete, and its
      // output is what the client fills.
      if (fill) fill(static_cast<ULONG>(1 - half));
      run.answers.push_back(client.SetWord(KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, static_cast<ULONG>(1 - half)));
      if (kRealTime) {
        const DirectStreamPosition answered = client.Get<DirectStreamPosition>(KSPROPERTY_DIRECTSTREAMING_POSITION).second;
        run.answered.push_back(answered.samplePosition);
        run.answeredNs.push_back(answered.timeNanoseconds);
      }
      // A refused answer means status bits wait to be read.
      if (run.answers.back() != STATUS_SUCCESS)
        run.statuses.push_back(client.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_STATUS).second);
    }
    return run;
  }
  // On the real-time clock the test's thread is an ordinary one that a busy
  // machine may hold past a switch, and a clock woken late makes it late
  // too: true when the kernel ran late, an answer returned only after the switch
  // that follows its event, or one may have missed the engine, which needs a
  // half's output a USB frame (1 ms) before the switch that plays it. The
  // switches' times are bounded by the run's own wakes: the periods are
  // regular, so no switch came later than the earliest wake in that
  // schedule, and not much earlier (a margin for the best wake's latency).
  bool MayHaveBeenLate(const Run &run, ULONG64 framesPerSwitch) {
    if (!kRealTime) return false;
    if (host.RanLate()) return true;
    for (size_t i = 0; i < run.answered.size(); ++i)
      if (run.answered[i] >= (run.positions[i] / framesPerSwitch + 1) * framesPerSwitch) return true;
    if (run.rate == 0 || run.wokeNs.empty()) return false;
    const double period = 1e9 * static_cast<double>(framesPerSwitch) / run.rate;
    double first = static_cast<double>(run.wokeNs[0]);
    for (size_t i = 0; i < run.wokeNs.size(); ++i)
      first = std::min(first, static_cast<double>(run.wokeNs[i]) - static_cast<double>(i) * period);
    constexpr double kEngineLead = 1e6, kWakeMargin = 0.25e6;
    for (size_t i = 0; i < run.answeredNs.size(); ++i)
      if (static_cast<double>(run.answeredNs[i]) > first + static_cast<double>(i + 1) * period - kEngineLead - kWakeMargin)
        return true;
    return false;
  }
  // Every answer of a client that answers in time succeeds, the first after
  // a start too (no status waits). The position steps one engine period at
  // a time (`framesPerStep`, the switch over the divider); on the real-time
  // clock the engine goes on while the client reads, so a read may come any
  // number of steps late. A client that may have been late may see its
  // answers refused as late, and nothing else.
  void ExpectAlternating(const Run &run, ULONG64 framesPerSwitch, ULONG64 framesPerStep = 0) {
    if (framesPerStep == 0) framesPerStep = framesPerSwitch;
    for (size_t i = 0; i < run.halves.size(); ++i) {
      EXPECT_EQ(run.halves[i], i % 2 == 0 ? 1 : 0) << i;
      if (i == 0) continue;
      ULONG64 moved = run.positions[i] - run.positions[i - 1];
      if (kRealTime) {
        EXPECT_EQ(moved % framesPerStep, 0u) << i;
      } else {
        EXPECT_EQ(moved, framesPerSwitch) << i;
        EXPECT_EQ(run.answers[i], STATUS_SUCCESS) << i;
      }
    }
    if (MayHaveBeenLate(run, framesPerSwitch)) {
      for (ULONG status : run.statuses) EXPECT_EQ(status & ~kDirectStatusLate, 0u) << status;
      return;
    }
    EXPECT_TRUE(run.statuses.empty()) << run.statuses.front();
    for (NTSTATUS answer : run.answers) EXPECT_EQ(answer, STATUS_SUCCESS);
  }
  // Another process that watches KSEVENT_DEVICESETTINGS_CHANGED; `changed`
  // is null when the enable failed.
  struct Watcher {
    Kernel::FakeProcess &process;
    HANDLE changed;
    KSEVENTDATA data;
  };
  Watcher Watch() {
    Kernel::FakeProcess &process = NewProcess();
    Watcher watcher{process, process.CreateEvent(true, false), {}};
    if (Enable(process, process.OpenFile(path), KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED,
               watcher.changed, watcher.data) != STATUS_SUCCESS)
      watcher.changed = nullptr;
    return watcher;
  }
  NTSTATUS SetRate(Client &client, ULONG rate) {
    return client.SetWord(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, rate, Settings);
  }
};

// The ASIO-shaped loop: the first event is half 1's, then they alternate and
// the position grows by the period per switch; the input halves carry the
// device's capture signal. Stopped, the position reads 0 with the time.
TEST_F(ControlFilterDirectTest, TheLoopAlternatesHalvesPeriodByPeriod) {
  Client client(NewProcess(), path);
  ASSERT_NE(client.file, nullptr);
  ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
  EXPECT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_UNSUCCESSFUL);  // no stream yet
  ASSERT_EQ(client.Prepare(2048, 2048, 512), STATUS_SUCCESS);
  EXPECT_EQ(client.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING).second, 0u);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  EXPECT_EQ(client.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING).second, 1u);
  EXPECT_EQ(client.Get<ULONG>(KSPROPERTY_DEVICESETTINGS_STREAMING, Settings).second, 1u);

  Run run = Loop(client, 12);
  ASSERT_EQ(run.halves.size(), 12u);
  ExpectAlternating(run, 512);
  EXPECT_EQ(client.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_STATUS).second, 0u);
  bool signal = false;
  for (const auto &channel : client.in)
    for (ULONG i = 0; i < 512; ++i) signal = signal || reinterpret_cast<const LONG *>(channel[0])[i] != 0;
  EXPECT_TRUE(signal);
  EXPECT_TRUE(client.CanariesIntact());

  // While it runs only the own size is legal.
  EXPECT_EQ(client.SetWord(KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, 256, Settings), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, 2), STATUS_UNSUCCESSFUL);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_STOP, 0), STATUS_SUCCESS);
  auto [status, position] = client.Get<DirectStreamPosition>(KSPROPERTY_DIRECTSTREAMING_POSITION);
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(position.samplePosition, 0u);
  EXPECT_NE(position.timeNanoseconds, 0u);
  EXPECT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, 0), STATUS_UNSUCCESSFUL);  // stopped
  EXPECT_EQ(client.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING).second, 0u);
}

// A long run at 64-frame periods (10,000 stepped, 2,000 on the real-time
// clock): every event in order, the input halves carry the device's
// capture signal, and a ramp the client writes into output channels 1-2
// reaches the device's OUT channels unbroken.
TEST_F(ControlFilterDirectTest, TenThousandPeriodsArriveInOrderAndPlayOut) {
  const int kPeriods = kRealTime ? 2000 : 10000;
  constexpr ULONG kFrames = 64;
  Client client(NewProcess(), path);
  ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
  ASSERT_EQ(client.Prepare(kFrames * 4, kFrames * 4, kFrames), STATUS_SUCCESS);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  ULONG played = 0;
  bool signal = false;
  Run run = Loop(client, kPeriods, [&](ULONG half) {
    for (ULONG c = 0; c < 2; ++c) {
      auto *out = reinterpret_cast<LONG *>(client.out[c][half]);
      for (ULONG f = 0; f < kFrames; ++f) out[f] = Simulator::IsochronousAudio::RampSample(c, played + f);
    }
    played += kFrames;
    for (ULONG c = 0; c < Inputs && !signal; ++c)
      for (ULONG f = 0; f < kFrames; ++f) signal = signal || reinterpret_cast<const LONG *>(client.in[c][half])[f] != 0;
  });
  ASSERT_EQ(run.halves.size(), static_cast<size_t>(kPeriods));
  ExpectAlternating(run, kFrames);
  EXPECT_TRUE(signal);
  EXPECT_TRUE(client.CanariesIntact());
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_STOP, 0), STATUS_SUCCESS);

  std::vector<LONG> playedOut;
  tavra->bus.WithFunction([&] {
    const auto &left = tavra->device.IsoAudio().Playback(0);
    const auto &right = tavra->device.IsoAudio().Playback(1);
    for (size_t f = 0; f < left.size() && f < right.size(); ++f) {
      playedOut.push_back(left[f]);
      playedOut.push_back(right[f]);
    }
  });
  // The device plays silence once the stream has stopped.
  while (playedOut.size() >= 2 && playedOut.back() == 0 && playedOut[playedOut.size() - 2] == 0)
    playedOut.resize(playedOut.size() - 2);
  RoundTrip trip = CompareRamp(playedOut);
  EXPECT_GT(trip.looped, static_cast<ULONG>(kPeriods - 4) * kFrames);
  // On the real-time clock a late wake or DPC may skip frames.
  if (!kRealTime || !host.RanLate()) {
    EXPECT_EQ(trip.breaks, 0u);
  }
}

// Safety: a size set before halves smaller than it were mapped never makes
// the engine write past them: the period is the mapped one (64 frames).
TEST_F(ControlFilterDirectTest, ThePeriodNeverExceedsTheMappedHalves) {
  Client client(NewProcess(), path);
  ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, 512, Settings), STATUS_SUCCESS);
  ASSERT_EQ(client.Map(true, 256), STATUS_SUCCESS);
  ASSERT_EQ(client.Map(false, 256), STATUS_SUCCESS);
  ASSERT_EQ(client.SetEvents(), STATUS_SUCCESS);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  Run run = Loop(client, 10);
  ASSERT_EQ(run.halves.size(), 10u);
  ExpectAlternating(run, 64);
  EXPECT_TRUE(client.CanariesIntact());
}

// The first half after a start is never late: start, stop and start
// again, each followed by answers in time, report no status at all.
TEST_F(ControlFilterDirectTest, AStartAnsweredInTimeReportsNoStatus) {
  Client client(NewProcess(), path);
  ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
  ASSERT_EQ(client.Prepare(2048, 2048, 512), STATUS_SUCCESS);
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
    Run run = Loop(client, 4);
    ASSERT_EQ(run.halves.size(), 4u);
    ExpectAlternating(run, 512);
    if (!MayHaveBeenLate(run, 512)) {
      EXPECT_EQ(client.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_STATUS).second, 0u);
    }
    ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_STOP, 0), STATUS_SUCCESS);
    client.TakeEvent();
    client.TakeEvent();
  }
}

// A rate at which a running direct stream's size is not legal (96 frames,
// where 128 is the least at 96000) is refused, to its owner and to a clock
// reader beside it, and asked for in vain; the stream runs on at its size
// with no status. A rate at which the size is legal is taken, and once the
// stream stops the refused rate is too (the size snapped to it).
TEST_F(ControlFilterDirectTest, ARateTheRunningSizeIsIllegalAtIsRefused) {
  Client owner(NewProcess(), path);
  Client reader(NewProcess(), path);
  ASSERT_EQ(SetRate(owner, 48000), STATUS_SUCCESS);
  ASSERT_EQ(owner.Prepare(2048, 2048, 96), STATUS_SUCCESS);
  ASSERT_EQ(owner.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  ASSERT_EQ(reader.Get<ClockSourceSelection>(KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, Settings).first, STATUS_SUCCESS);
  for (Client *client : {&owner, &reader}) {
    EXPECT_EQ(client->SetWord(KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 96000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(SetRate(*client, 96000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(SetRate(*client, 88200), STATUS_UNSUCCESSFUL);
  }
  EXPECT_EQ(Context()->Model()->GetSampleRate(), 48000u);
  EXPECT_EQ(owner.Get<ULONG>(KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, Settings).second, 96u);
  Run run = Loop(owner, 8);
  ASSERT_EQ(run.halves.size(), 8u);
  ExpectAlternating(run, 96);
  EXPECT_TRUE(owner.CanariesIntact());

  EXPECT_EQ(owner.SetWord(KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 44100), STATUS_SUCCESS);
  EXPECT_EQ(SetRate(owner, 44100), STATUS_SUCCESS);
  ASSERT_EQ(owner.SetWord(KSPROPERTY_DIRECTSTREAMING_STOP, 0), STATUS_SUCCESS);
  EXPECT_EQ(SetRate(owner, 96000), STATUS_SUCCESS);
  EXPECT_EQ(owner.Get<ULONG>(KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, Settings).second, 512u);
}

// A side is mapped once until it is unmapped, whatever its first table
// locked (a table naming no buffer included) and whether or not the stream
// runs: a second table of halves shorter than the running period is
// refused, nothing is written past its halves, and the stream runs on (or
// starts) at the period of its first map.
TEST_F(ControlFilterDirectTest, ASecondMapOfASideIsRefusedUntilItIsUnmapped) {
  for (bool input : {true, false})
    for (bool namedNone : {false, true})
      for (bool running : {true, false}) {
        SCOPED_TRACE(std::string(input ? "input" : "output") + (namedNone ? ", first table names no buffer" : "") +
                     (running ? ", running" : ", stopped"));
        Client client(NewProcess(), path);
        ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
        if (namedNone) {
          ASSERT_EQ(client.MapNone(input, 2048), STATUS_SUCCESS);
          ASSERT_EQ(client.Map(!input, 2048), STATUS_SUCCESS);
          ASSERT_EQ(client.SetEvents(), STATUS_SUCCESS);
          ASSERT_EQ(client.SetWord(KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, 512, Settings), STATUS_SUCCESS);
        } else {
          ASSERT_EQ(client.Prepare(2048, 2048, 512), STATUS_SUCCESS);
        }
        if (running) {
          ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
          ASSERT_EQ(Loop(client, 2).halves.size(), 2u);
        }
        EXPECT_EQ(client.Map(input, 256), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(client.MapNone(input, 256), STATUS_UNSUCCESSFUL);
        if (!running) {
          ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
        }
        Run run = Loop(client, 6);
        ASSERT_EQ(run.halves.size(), 6u);
        if (!running) ExpectAlternating(run, 512);
        EXPECT_EQ(client.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING).second, 1u);
        EXPECT_TRUE(client.CanariesIntact());
        ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_STOP, 0), STATUS_SUCCESS);
      }
}

// A table is taken whole or not at all: one naming a buffer the process does
// not share, or naming buffers with no bytes per half, is refused and leaves
// the side unmapped (the fixture's leak check sees any MDL left locked).
TEST_F(ControlFilterDirectTest, ATableWithABufferThatCannotBeLockedIsRefused) {
  Client client(NewProcess(), path);
  ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
  ASSERT_EQ(client.Map(false, 2048), STATUS_SUCCESS);
  UCHAR stack[64];
  BufferTable64 table{};
  table.bytesPerHalf = sizeof stack;
  table.buffers[0][0] = reinterpret_cast<ULONG64>(client.out[0][0]);
  table.buffers[1][0] = reinterpret_cast<ULONG64>(stack);
  EXPECT_EQ(client.Set(KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS, &table, sizeof table), STATUS_UNSUCCESSFUL);
  table.buffers[1][0] = 0;
  table.bytesPerHalf = 0;
  EXPECT_EQ(client.Set(KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS, &table, sizeof table), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_UNSUCCESSFUL);  // no stream
  ASSERT_EQ(client.Map(true, 2048), STATUS_SUCCESS);
  ASSERT_EQ(client.SetEvents(), STATUS_SUCCESS);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  ASSERT_EQ(Loop(client, 4).halves.size(), 4u);
  EXPECT_TRUE(client.CanariesIntact());
}

// Mapping: each side once (the second output table is refused as the input
// twin is); a divider splits a larger size into engine periods.
TEST_F(ControlFilterDirectTest, MappingAndTheDivider) {
  Client client(NewProcess(), path);
  ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
  ASSERT_EQ(client.Prepare(4096, 4096, 1024), STATUS_SUCCESS);
  BufferTable64 again{};
  again.bytesPerHalf = 4096;
  EXPECT_EQ(client.Set(KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS, &again, sizeof again), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(client.Set(KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS, &again, sizeof again), STATUS_UNSUCCESSFUL);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  // 1024 frames above the 512 of the record's longest period: divider 2,
  // events every second engine period.
  Run run = Loop(client, 6);
  ASSERT_EQ(run.halves.size(), 6u);
  ExpectAlternating(run, 1024, 512);

  // Released, the side is mapped again.
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_RELEASE_INPUT_BUFFERS, 0), STATUS_SUCCESS);
  EXPECT_EQ(client.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING).second, 0u);
  EXPECT_EQ(client.Map(true, 4096), STATUS_SUCCESS);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_RELEASE_OUTPUT_BUFFERS, 0), STATUS_SUCCESS);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_RELEASE_INPUT_BUFFERS, 0), STATUS_SUCCESS);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS, 0), STATUS_SUCCESS);
}

// Sizes above the record's longest period (512) are split into engine
// periods of the mapped period / the divider: every position step between
// two reads is one engine period, and a switch (an event) comes every
// divider periods, so the position at the events grows by the size.
TEST_F(ControlFilterDirectTest, TheDividerSplitsSizesAboveTheLongestPeriod) {
  struct Case {
    ULONG size;
    ULONG enginePeriod;
  } cases[] = {{4096, 512}, {768, 384}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    Client client(NewProcess(), path);
    ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
    ASSERT_EQ(client.Prepare(c.size * 4, c.size * 4, c.size), STATUS_SUCCESS);
    ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
    std::vector<ULONG64> steps, atEvents;
    std::vector<int> halves;
    ULONG64 last = 0;
    for (int step = 0; step < 20000 && halves.size() < 4; ++step) {
      RunFor(2500);
      ULONG64 now = client.Get<DirectStreamPosition>(KSPROPERTY_DIRECTSTREAMING_POSITION).second.samplePosition;
      if (now != last) steps.push_back(now - last);
      last = now;
      // On the real-time clock a loaded host may take the events a switch
      // late, when both are set: it takes the half due next.
      int half = kRealTime ? client.TakeEvent(halves.empty() ? 1 : 1 - halves.back()) : client.TakeEvent();
      if (half < 0) continue;
      halves.push_back(half);
      atEvents.push_back(now);
      client.SetWord(KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, static_cast<ULONG>(1 - half));
    }
    ASSERT_EQ(halves.size(), 4u);
    for (size_t i = 0; i < halves.size(); ++i) {
      EXPECT_EQ(halves[i], i % 2 == 0 ? 1 : 0) << i;
      // On the real-time clock an event may be taken a period late.
      if (i > 0 && !kRealTime) {
        EXPECT_EQ(atEvents[i] - atEvents[i - 1], c.size) << i;
      }
    }
    for (ULONG64 moved : steps) {
      if (kRealTime) {
        EXPECT_EQ(moved % c.enginePeriod, 0u);
      } else {
        EXPECT_EQ(moved, c.enginePeriod);
      }
    }
    EXPECT_TRUE(client.CanariesIntact());
    ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_STOP, 0), STATUS_SUCCESS);
  }
}

// A device restart (a power-down and -up while streaming: the first capture
// batch after it carries 0x100) restarts the stream at the next BUFFER_READY
// of half 1, not of half 0; the restart starts the position again.
TEST_F(ControlFilterDirectTest, ADeviceRestartRestartsTheStreamAtHalfOne) {
  Client client(NewProcess(), path);
  ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
  ASSERT_EQ(client.Prepare(2048, 2048, 512), STATUS_SUCCESS);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  ASSERT_EQ(Loop(client, 4).halves.size(), 4u);
  auto position = [&] {
    return client.Get<DirectStreamPosition>(KSPROPERTY_DIRECTSTREAMING_POSITION).second.samplePosition;
  };
  ASSERT_EQ(SetPower(PowerDeviceD3), STATUS_SUCCESS);
  ASSERT_EQ(SetPower(PowerDeviceD0), STATUS_SUCCESS);
  // Periods arrive again once the device streams after its restart; the
  // first batch reported the restart.
  ULONG64 before = position();
  for (int step = 0; step < 4000 && position() < before + 4 * 512; ++step) RunFor(2500);
  ULONG64 resumed = position();
  ASSERT_GE(resumed, before + 4 * 512);

  client.SetWord(KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, 0);
  EXPECT_GE(position(), resumed);  // half 0: no restart
  client.SetWord(KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, 1);
  EXPECT_LT(position(), resumed);  // half 1: stopped and started again
  EXPECT_EQ(client.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING).second, 1u);
  // The restarted stream primes its halves again: its first event is half 1.
  client.TakeEvent();
  client.TakeEvent();
  Run run = Loop(client, 4);
  ASSERT_EQ(run.halves.size(), 4u);
  EXPECT_EQ(run.halves[0], 1);
  EXPECT_TRUE(client.CanariesIntact());
}

// A start that the engine does not run (a period below the rate's minimum)
// fails without an event; a size changed by a rate change while stopped is
// in force at the next start.
TEST_F(ControlFilterDirectTest, AStartEitherRunsOrFails) {
  Watcher watcher = Watch();
  ASSERT_NE(watcher.changed, nullptr);

  Client small(NewProcess(), path);
  ASSERT_EQ(SetRate(small, 96000), STATUS_SUCCESS);
  ASSERT_EQ(small.Prepare(256, 256, 128), STATUS_SUCCESS);  // a mapped period of 64 frames
  host.WaitIdle();
  watcher.process.ResetEvent(watcher.changed);
  EXPECT_EQ(small.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_UNSUCCESSFUL);
  host.WaitIdle();
  EXPECT_FALSE(watcher.process.IsEventSet(watcher.changed));
  EXPECT_EQ(small.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING).second, 0u);

  Client client(NewProcess(), path);
  ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
  ASSERT_EQ(client.Prepare(2048, 2048, 96), STATUS_SUCCESS);
  ASSERT_EQ(SetRate(client, 96000), STATUS_SUCCESS);
  EXPECT_EQ(client.Get<ULONG>(KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, Settings).second, 512u);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  Run run = Loop(client, 4);
  ASSERT_EQ(run.halves.size(), 4u);
  ExpectAlternating(run, 512);
}

// WAIT pends; RELEASE_WAIT completes the oldest with success and no data
// and succeeds with none queued; a cancel or the handle's close ends the
// others cancelled.
TEST_F(ControlFilterDirectTest, WaitRequestsPendUntilReleased) {
  Kernel::FakeProcess &process = NewProcess();
  Client client(process, path);
  struct Pending {
    IndexedPropertyRequest request{{Direct, KSPROPERTY_DIRECTSTREAMING_WAIT, KSPROPERTY_TYPE_GET}, 0, 0};
    UCHAR data[kDirectStreamingWaitDataSize] = {};
    Kernel::FakeProcess::IoRequest io;
  } first, second, third;
  for (Pending *pending : {&first, &second, &third})
    pending->io = process.StartIoControl(client.file, IOCTL_KS_PROPERTY, &pending->request, sizeof(KSPROPERTY),
                                         pending->data, sizeof pending->data);
  EXPECT_FALSE(first.io.Done() || second.io.Done() || third.io.Done());
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_RELEASE_WAIT, 0), STATUS_SUCCESS);
  ASSERT_TRUE(first.io.Wait(10s));
  EXPECT_EQ(first.io.Status(), STATUS_SUCCESS);
  EXPECT_EQ(first.io.Information(), 0u);
  EXPECT_FALSE(second.io.Done());
  second.io.Cancel();
  ASSERT_TRUE(second.io.Wait(10s));
  EXPECT_EQ(second.io.Status(), STATUS_CANCELLED);
  ASSERT_TRUE(process.CloseHandle(client.file));
  ASSERT_TRUE(third.io.Wait(10s));
  EXPECT_EQ(third.io.Status(), STATUS_CANCELLED);

  Client other(process, path);
  EXPECT_EQ(other.SetWord(KSPROPERTY_DIRECTSTREAMING_RELEASE_WAIT, 0), STATUS_SUCCESS);
}

// The 32-bit layouts: a 32-bit caller's 516-byte table and 16-byte events
// stream; a 64-bit caller's short ones are refused.
TEST_F(ControlFilterDirectTest, ThirtyTwoBitCallersUseTheNarrowLayouts) {
  Client wide(NewProcess(), path);
  BufferTable32 narrowTable{};
  EXPECT_EQ(wide.Set(KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS, &narrowTable, sizeof narrowTable),
            STATUS_BUFFER_TOO_SMALL);
  DirectStreamingEvents32 narrowEvents{};
  EXPECT_EQ(wide.Set(KSPROPERTY_DIRECTSTREAMING_EVENTS, &narrowEvents, sizeof narrowEvents), STATUS_BUFFER_TOO_SMALL);

  Client narrow(NewProcess(true), path);
  ASSERT_EQ(SetRate(narrow, 48000), STATUS_SUCCESS);
  ASSERT_EQ(narrow.Prepare(2048, 2048, 512), STATUS_SUCCESS);
  ASSERT_EQ(narrow.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  Run run = Loop(narrow, 4);
  ASSERT_EQ(run.halves.size(), 4u);
  ExpectAlternating(run, 512);
}

// Beside one running direct stream: its own handle may change the rate;
// another handle only once it has read the clock source (and its rate
// status says so); a fresh handle's session is not running, and it may ask
// only for the rate in force. A selected S/PDIF input without a signal
// shows in BUFFER_READY's status.
TEST_F(ControlFilterDirectTest, OneDirectStreamDecidesWhoMayChangeTheRate) {
  Client owner(NewProcess(), path);
  ASSERT_EQ(SetRate(owner, 48000), STATUS_SUCCESS);
  ASSERT_EQ(owner.Prepare(2048, 2048, 512), STATUS_SUCCESS);
  ASSERT_EQ(owner.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  // The device streams once the rate change's guard time has passed.
  for (int i = 0; i < 100 && !Context()->Model()->GetCore().IsConfigured(); ++i) RunFor(100000);
  ASSERT_TRUE(Context()->Model()->GetCore().IsConfigured());

  Client other(NewProcess(), path);
  EXPECT_EQ(other.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING).second, 0u);
  EXPECT_EQ(other.Get<RateStatus>(KSPROPERTY_DEVICESETTINGS_RATE_STATUS, Settings).second.changeable, 0u);
  EXPECT_EQ(SetRate(other, 44100), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(other.SetWord(KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 44100), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(other.SetWord(KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 48000), STATUS_SUCCESS);
  EXPECT_EQ(other.Get<ClockSourceSelection>(KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, Settings).first, STATUS_SUCCESS);
  EXPECT_EQ(other.Get<RateStatus>(KSPROPERTY_DEVICESETTINGS_RATE_STATUS, Settings).second.changeable, 1u);
  EXPECT_EQ(SetRate(other, 44100), STATUS_SUCCESS);
  EXPECT_EQ(owner.SetWord(KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 48000), STATUS_SUCCESS);
  EXPECT_EQ(SetRate(owner, 48000), STATUS_SUCCESS);
  EXPECT_EQ(owner.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING).second, 1u);

  // The owner's stream is the only one: it may select the S/PDIF input,
  // whose missing signal the next answer reports.
  DirectClockSourceList spdif{};
  spdif.entries[0].index = 2;
  ASSERT_EQ(owner.Set(KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, &spdif, sizeof spdif), STATUS_SUCCESS);
  EXPECT_EQ(owner.Get<ULONG>(KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK, Settings).second, kClockNotLocked);
  ASSERT_EQ(owner.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING).second, 1u);
  EXPECT_EQ(owner.SetWord(KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, 0), STATUS_UNSUCCESSFUL);
  EXPECT_NE(owner.Get<ULONG>(KSPROPERTY_DIRECTSTREAMING_STATUS).second & kDirectStatusNotLocked, 0u);
}

// A clock-source read refused on a stopped device still marks its handle as
// a reader: once the device runs again, that handle may change the rate
// beside another handle's direct stream, and one that never read may not.
TEST_F(ControlFilterDirectTest, AClockSourceReadOnAStoppedDeviceMarksTheReader) {
  Client reader(NewProcess(), path);
  Client other(NewProcess(), path);
  ASSERT_EQ(Pnp(IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
  ASSERT_EQ(Pnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(reader.Get<ClockSourceSelection>(KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, Settings).first,
            STATUS_UNSUCCESSFUL);
  ASSERT_EQ(Pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);

  Client owner(NewProcess(), path);
  ASSERT_EQ(SetRate(owner, 48000), STATUS_SUCCESS);
  ASSERT_EQ(owner.Prepare(2048, 2048, 512), STATUS_SUCCESS);
  ASSERT_EQ(owner.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  EXPECT_EQ(other.Get<RateStatus>(KSPROPERTY_DEVICESETTINGS_RATE_STATUS, Settings).second.changeable, 0u);
  EXPECT_EQ(SetRate(other, 44100), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(reader.Get<RateStatus>(KSPROPERTY_DEVICESETTINGS_RATE_STATUS, Settings).second.changeable, 1u);
  EXPECT_EQ(SetRate(reader, 44100), STATUS_SUCCESS);
}

// Closing a handle whose stream runs tears it down: the stream stops, the
// settings event reaches another process, and the buffers and events go
// (the fixture's leak check sees their MDLs and references).
TEST_F(ControlFilterDirectTest, ClosingAStreamingHandleTearsItDown) {
  Watcher watcher = Watch();
  ASSERT_NE(watcher.changed, nullptr);
  Kernel::FakeProcess &process = NewProcess();
  Client client(process, path);
  ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
  ASSERT_EQ(client.Prepare(2048, 2048, 512), STATUS_SUCCESS);
  ASSERT_EQ(client.SetWord(KSPROPERTY_DIRECTSTREAMING_START, 0), STATUS_SUCCESS);
  ASSERT_EQ(Loop(client, 2).halves.size(), 2u);
  host.WaitIdle();
  watcher.process.ResetEvent(watcher.changed);
  ASSERT_TRUE(process.CloseHandle(client.file));
  host.WaitIdle();
  EXPECT_TRUE(watcher.process.IsEventSet(watcher.changed));
  auto [status, streaming] = Client(watcher.process, path).Get<ULONG>(KSPROPERTY_DEVICESETTINGS_STREAMING, Settings);
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(streaming, 0u);
}

// With a stopped stream the mapped period caps the grid: halves of 1000
// frames at 48000 make 992 and 1000 legal, 990 snap to 992, 995 to none and
// anything above to 1000.
TEST_F(ControlFilterDirectTest, TheMappedPeriodCapsTheBufferSize) {
  Client client(NewProcess(), path);
  ASSERT_EQ(SetRate(client, 48000), STATUS_SUCCESS);
  ASSERT_EQ(client.Map(true, 4000), STATUS_SUCCESS);
  ASSERT_EQ(client.Map(false, 4000), STATUS_SUCCESS);
  struct Case {
    ULONG size;
    NTSTATUS status;
  } cases[] = {{990, STATUS_UNSUCCESSFUL}, {992, STATUS_SUCCESS},      {995, STATUS_UNSUCCESSFUL},
               {1000, STATUS_SUCCESS},     {1024, STATUS_UNSUCCESSFUL}, {96, STATUS_SUCCESS}};
  for (const Case &c : cases)
    EXPECT_EQ(client.SetWord(KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, c.size, Settings), c.status) << c.size;
  auto limits = client.Get<DirectStreamingBufferLimits>(KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS).second;
  EXPECT_EQ(limits.current, 96u);
}

}  // namespace
