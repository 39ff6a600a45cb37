// The test device's requests, shared by the device (kernel side) and the
// programs that drive it. The device streams a ramp into two client buffers
// on a timer, one period per tick, and waits for each period's answer.
#pragma once

#include <cstdint>

#include <guiddef.h>

// {6c1f39a2-4b7d-4e58-9a0c-3d2e71f5b804}
inline constexpr GUID kTestDeviceCategory = {
    0x6c1f39a2, 0x4b7d, 0x4e58, {0x9a, 0x0c, 0x3d, 0x2e, 0x71, 0xf5, 0xb8, 0x04}};
inline constexpr const char16_t *kTestDeviceReference = u"TestFilter";

#define TEST_DEVICE_IOCTL(function, method) CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800 + (function), method, FILE_ANY_ACCESS)
// TestStart in; locks the buffers, references the events, starts the timer.
#define IOCTL_TEST_START TEST_DEVICE_IOCTL(0, METHOD_NEITHER)
// TestPeriod in: the client has taken that period. With 8 bytes of output,
// the time from the device setting that period's event to this answer, ns.
#define IOCTL_TEST_BUFFER_READY TEST_DEVICE_IOCTL(1, METHOD_BUFFERED)
#define IOCTL_TEST_STOP TEST_DEVICE_IOCTL(2, METHOD_BUFFERED)
// Stays pending until IOCTL_TEST_RELEASE, a cancel or cleanup; a released
// one writes kReleasedMarker into its 4-byte output.
#define IOCTL_TEST_PEND TEST_DEVICE_IOCTL(3, METHOD_BUFFERED)
#define IOCTL_TEST_RELEASE TEST_DEVICE_IOCTL(4, METHOD_BUFFERED)
// TestStats out.
#define IOCTL_TEST_STATS TEST_DEVICE_IOCTL(5, METHOD_BUFFERED)
// TestHandle in: references the event (EVENT_MODIFY_STATE), sets it, drops it.
#define IOCTL_TEST_SET_EVENT TEST_DEVICE_IOCTL(6, METHOD_BUFFERED)
// TestRange in: locks the range and unlocks it again.
#define IOCTL_TEST_LOCK TEST_DEVICE_IOCTL(7, METHOD_BUFFERED)
// Copies the input to the output, as far as it fits.
#define IOCTL_TEST_ECHO TEST_DEVICE_IOCTL(8, METHOD_NEITHER)
// TestWait in: waits inside its dispatch routine, at PASSIVE_LEVEL, until
// IOCTL_TEST_RELEASE or the given bound, as a driver waiting on its device.
#define IOCTL_TEST_WAIT TEST_DEVICE_IOCTL(9, METHOD_BUFFERED)
// Fills the output with kOverflowByte and completes with
// STATUS_BUFFER_OVERFLOW: more data than fits, and what fits.
#define IOCTL_TEST_OVERFLOW TEST_DEVICE_IOCTL(10, METHOD_BUFFERED)
// TestScheduling out: the host scheduling of the thread that dispatches it.
#define IOCTL_TEST_SCHEDULING TEST_DEVICE_IOCTL(11, METHOD_BUFFERED)

inline constexpr uint8_t kOverflowByte = 0x5A;

inline constexpr uint32_t kReleasedMarker = 0x600DF00D;

struct TestStart {
  uint64_t buffers[2];  // client addresses of two buffers of `frames` samples
  uint64_t events[2];   // client event handles, one per buffer
  uint32_t frames;
  uint32_t reserved;
};
static_assert(sizeof(TestStart) == 40);

struct TestPeriod {
  uint32_t period;
  uint32_t reserved;
};

struct TestStats {
  uint32_t opens;
  uint32_t cleanups;
  uint32_t closes;
  uint32_t streams;  // running now
  uint32_t pended;   // requests held now
  uint32_t faults;   // answers for a period that was not delivered
  uint32_t waiting;  // dispatch routines inside IOCTL_TEST_WAIT now
};

struct TestScheduling {
  int32_t policy;  // SCHED_OTHER or SCHED_FIFO
  int32_t priority;
};

struct TestWait {
  uint32_t milliseconds;
  uint32_t reserved;
};

struct TestHandle {
  uint64_t handle;
};

struct TestRange {
  uint64_t address;
  uint32_t length;
  uint32_t reserved;
};
