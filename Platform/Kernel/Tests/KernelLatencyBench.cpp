// Latency of the kernel's real-time mode against a raw timerfd wake in the
// same run: DPC queue-to-run, and timer expiry (the frame's due time) to DPC
// start, each over 10,000 periods with a histogram.
#include <benchmark/benchmark.h>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include <kernel/Host.h>

namespace {

using Clock = std::chrono::steady_clock;
// Each benchmark gathers this many samples itself in a single iteration.
constexpr int Periods = 10'000;
constexpr LONGLONG UnitsPerMs = Kernel::TimeUnitsPerMillisecond;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void Report(benchmark::State &state, const char *name, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  // The quantile index is truncated. For 10,000 samples, p99 takes index 9899 (0.99 × 9999 =
  // 9899.01) and p999 takes index 9989.
  auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["p999_us"] = at(0.999);
  state.counters["max_us"] = samples.back();
  const double edges[] = {5, 10, 20, 50, 100, 200, 500, 1000};
  std::printf("%s histogram (us, %zu samples):", name, samples.size());
  size_t from = 0;
  for (double edge : edges) {
    // Since `samples` is sorted, lower_bound gives the count of samples below `edge`, so each
    // bucket holds the samples in [previous edge, edge).
    size_t to = static_cast<size_t>(std::lower_bound(samples.begin(), samples.end(), edge) - samples.begin());
    std::printf(" <%g:%zu", edge, to - from);
    from = to;
  }
  std::printf(" >=1000:%zu\n", samples.size() - from);
}

Kernel::HostOptions RealTime() {
  Kernel::HostOptions options;
  options.clock = Kernel::ClockMode::RealTime;
  return options;
}

// From KeInsertQueueDpc on a passive thread to the start of the DPC.
void DpcQueueToRun(benchmark::State &state) {
  for (auto _ : state) {
    Kernel::InProcessHost host(RealTime());
    struct Probe {
      KDPC dpc;
      KEVENT ran;
      Clock::time_point queued, started;
    } probe;
    // A synchronization event resets as its wait is satisfied, so each wait consumes exactly one
    // run of the DPC.
    KeInitializeEvent(&probe.ran, SynchronizationEvent, FALSE);
    KeInitializeDpc(
        &probe.dpc,
        [](PKDPC, PVOID context, PVOID, PVOID) {
          auto *p = static_cast<Probe *>(context);
          p->started = Clock::now();
          KeSetEvent(&p->ran, 0, FALSE);
        },
        &probe);
    std::vector<double> samples;
    samples.reserve(Periods);
    for (int i = 0; i < Periods; ++i) {
      probe.queued = Clock::now();
      KeInsertQueueDpc(&probe.dpc, nullptr, nullptr);
      // Each run is waited for before the next insert, so the DPC is never still queued when it is
      // inserted again.
      KeWaitForSingleObject(&probe.ran, Executive, KernelMode, FALSE, nullptr);
      samples.push_back(Micros(probe.started - probe.queued));
    }
    Report(state, "DPC queue-to-run", samples);
  }
}

// From the due time of a 1 ms periodic timer (its frame's wall time) to the
// start of its DPC.
void TimerToDpc(benchmark::State &state) {
  for (auto _ : state) {
    Kernel::InProcessHost host(RealTime());
    struct Probe {
      Kernel::InProcessHost *host;
      KTIMER timer;
      KDPC dpc;
      KEVENT done;
      std::vector<double> samples;
    } probe{&host, {}, {}, {}, {}};
    probe.samples.reserve(Periods);
    KeInitializeEvent(&probe.done, NotificationEvent, FALSE);
    KeInitializeTimer(&probe.timer);
    KeInitializeDpc(
        &probe.dpc,
        [](PKDPC, PVOID context, PVOID dueLow, PVOID dueHigh) {
          auto now = Clock::now();
          auto *p = static_cast<Probe *>(context);
          // The two system arguments are read as the low and high halves of a 64-bit due time, in
          // the same units as the frame.
          LONGLONG due = static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(dueLow)) |
                         static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(dueHigh)) << 32;
          LONGLONG frame;
          Clock::time_point frameWall;
          p->host->CurrentFrame(frame, frameWall);
          // The due time is placed on the wall clock relative to the current frame. A due 20,000
          // units after the frame gives 20,000 × 100 ns = 2 ms after frameWall.
          auto dueWall = frameWall + std::chrono::nanoseconds((due - frame) * 100);
          p->samples.push_back(Micros(now - dueWall));
          if (p->samples.size() == Periods) {
            // Cancelling the timer stops the period, and the notification event stays signalled
            // for the waiting thread.
            KeCancelTimer(&p->timer);
            KeSetEvent(&p->done, 0, FALSE);
          }
        },
        &probe);
    // Due on a frame boundary, as absolute system time.
    LONGLONG frame;
    Clock::time_point frameWall;
    host.CurrentFrame(frame, frameWall);
    LARGE_INTEGER system;
    KeQuerySystemTime(&system);
    LARGE_INTEGER due;
    // Subtracting interrupt time from system time turns the frame's interrupt-time value into
    // absolute system time, and a positive due value is absolute. The timer is set two
    // milliseconds past the current frame.
    due.QuadPart = system.QuadPart - static_cast<LONGLONG>(KeQueryInterruptTime()) + frame + 2 * UnitsPerMs;
    // The period argument is in milliseconds, so the timer fires every 1 ms after that first due
    // time.
    KeSetTimerEx(&probe.timer, due, 1, &probe.dpc);
    KeWaitForSingleObject(&probe.done, Executive, KernelMode, FALSE, nullptr);
    // This ensures the last DPC has returned before its samples are read and reported.
    KeFlushQueuedDpcs();
    Report(state, "timer-to-DPC", probe.samples);
    state.counters["slipped_frames"] = static_cast<double>(host.SlippedFrames());
  }
}

// The floor: a thread woken by a 1 ms periodic timerfd, from its expiry.
void RawTimerfdWake(benchmark::State &state) {
  for (auto _ : state) {
    int fd = timerfd_create(CLOCK_MONOTONIC, 0);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    start.tv_nsec += 1'000'000;
    // The added 1 ms can push tv_nsec past a second, so it carries into tv_sec to keep the
    // timespec valid.
    if (start.tv_nsec >= 1'000'000'000) {
      start.tv_sec += 1;
      start.tv_nsec -= 1'000'000'000;
    }
    itimerspec period{{0, 1'000'000}, start};
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &period, nullptr);
    // The monotonic start time is turned directly into a steady_clock time point, treated as the
    // same origin.
    auto first = Clock::time_point(std::chrono::seconds(start.tv_sec) + std::chrono::nanoseconds(start.tv_nsec));
    std::vector<double> samples;
    samples.reserve(Periods);
    uint64_t expiry = 0;
    while (samples.size() < Periods) {
      uint64_t count;
      if (read(fd, &count, sizeof count) != sizeof count) break;
      auto now = Clock::now();
      // A read returns every expiration since the last one, so missed periods fold into one sample
      // measured from the latest expiry, at first + (expiry − 1) ms.
      expiry += count;
      samples.push_back(Micros(now - (first + std::chrono::milliseconds(expiry - 1))));
    }
    close(fd);
    Report(state, "raw timerfd wake", samples);
  }
}

}  // namespace

// Iterations(1) fits the functions, which loop over their periods themselves, and UseRealTime
// reports wall time rather than CPU time.
BENCHMARK(DpcQueueToRun)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TimerToDpc)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RawTimerfdWake)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
