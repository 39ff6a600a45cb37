// The driver access against the scripted control filter: the value forms of
// every DriverValueID, the event registrations, the change detection of the
// settings event (order, nothing twice, never the broker's own write), the
// USB request layout and an unopenable device.
#include <gtest/gtest.h>

#include <platform/DebugOutput.h>

#include <cstring>
#include <string>

#include "Driver.h"
#include "Support/BrokerFixture.h"

namespace BrokerTesting {
namespace {

// Gathers notifications under a mutex from whatever thread the driver calls on, and wakes any
// waiter after each one.
class RecordingReceiver : public IDriverNotificationReceiver {
 public:
  struct Entry {
    int id;
    std::vector<uint8_t> data;
  };
  int OnDriverNotification(int id, const void *data, uint32_t size) override {
    const auto *bytes = static_cast<const uint8_t *>(data);
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // The payload is copied byte for byte, so each entry stands on its own after the call
      // returns.
      m_entries.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
    }
    // Notifies after the guard's scope ends, so a woken waiter can take the lock at once.
    m_changed.notify_all();
    return 0;
  }
  bool WaitForCount(size_t count) {
    std::unique_lock<std::mutex> guard(m_lock);
    // Returns false if fewer than count entries arrived within machine::kWaitBound. The >= means
    // extra entries do not fail the wait.
    return m_changed.wait_for(guard, machine::kWaitBound, [&] { return m_entries.size() >= count; });
  }
  std::vector<Entry> Take() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Moving the vector out leaves m_entries empty, so each Take hands over only what arrived
    // since the last one.
    return std::move(m_entries);
  }
  std::vector<int> TakeIds() {
    std::vector<int> ids;
    for (const Entry &entry : Take()) ids.push_back(entry.id);
    return ids;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Entry> m_entries;
};

// Records, for each exclusive step that delivered something, how many FLAG_A
// reads (the last read of a refresh) it saw, and counts the deliveries made
// outside any step.
class ExclusiveReceiver : public RecordingReceiver {
 public:
  explicit ExclusiveReceiver(ScriptedControlFilter &filter) : m_filter(filter) {}
  // Notes the FLAG_A read count before the work and the difference after it, but only for steps
  // that delivered something. For example, a refresh that reads FLAG_A once and delivers two
  // changes pushes 1, and a refresh that finds nothing new pushes nothing.
  void RunExclusive(void (*work)(void *), void *context) override {
    const int reads = m_filter.FlagAReadCount();
    SetInside(true);
    work(context);
    SetInside(false);
    std::lock_guard<std::mutex> guard(m_stepLock);
    if (m_deliveredInside > 0) m_readsInDeliveringSteps.push_back(m_filter.FlagAReadCount() - reads);
    m_deliveredInside = 0;
  }
  int OnDriverNotification(int id, const void *data, uint32_t size) override {
    {
      std::lock_guard<std::mutex> guard(m_stepLock);
      // Both counters are guarded by the same lock as m_inside. A delivery is counted inside
      // exactly when it falls between the two SetInside calls of a step.
      ++(m_inside ? m_deliveredInside : m_deliveredOutside);
    }
    return RecordingReceiver::OnDriverNotification(id, data, size);
  }
  std::vector<int> ReadsInDeliveringSteps() {
    std::lock_guard<std::mutex> guard(m_stepLock);
    return m_readsInDeliveringSteps;
  }
  int DeliveredOutside() {
    std::lock_guard<std::mutex> guard(m_stepLock);
    return m_deliveredOutside;
  }

 private:
  void SetInside(bool inside) {
    std::lock_guard<std::mutex> guard(m_stepLock);
    m_inside = inside;
  }

  // Held by reference: the scripted filter must outlive this receiver.
  ScriptedControlFilter &m_filter;
  std::mutex m_stepLock;
  bool m_inside = false;
  int m_deliveredInside = 0;
  int m_deliveredOutside = 0;
  // One entry per delivering step, in the order the steps ran.
  std::vector<int> m_readsInDeliveringSteps;
};

class DriverAccessTest : public BrokerFixture {
 protected:
  VN::RCPtr<LDriver> Open() { return LDriver::Create(VN::StringW(kDevicePath), m_opener); }

  // Sets the same receiver again within Settle, then returns the ids recorded by then and empties
  // the receiver, so each call reports only what that settle delivered.
  std::vector<int> SettledIds(const VN::RCPtr<LDriver> &driver, RecordingReceiver &receiver) {
    Settle([&] { driver->SetNotificationReceiver(&receiver); });
    return receiver.TakeIds();
  }
};

// The expected values are the scripted filter's starting state: 44100 Hz, limits 64/4096/32 and a
// buffer of 512.
TEST_F(DriverAccessTest, GetsGiveEachValueInItsForm) {
  auto driver = Open();
  EXPECT_EQ(m_filter->EnabledEventCount(), 2);
  char text[kDriverVersionTextSize];
  ASSERT_EQ(driver->GetValue(DriverValueDriverVersionText, nullptr, 0, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "5.10.0.5125");
  ASSERT_EQ(driver->GetValue(DriverValueFirmwareVersionText, nullptr, 0, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "1.2.3");
  // A text that does not fit is refused, not cut.
  EXPECT_EQ(driver->GetValue(DriverValueDriverVersionText, nullptr, 0, text, 6), E_FAIL);

  double rate = 0;
  ASSERT_EQ(driver->GetValue(DriverValueSampleRate, nullptr, 0, &rate, sizeof(rate)), 0);
  EXPECT_EQ(rate, 44100.0);
  DriverBufferLimits limits{};
  ASSERT_EQ(driver->GetValue(DriverValueBufferLimits, nullptr, 0, &limits, sizeof(limits)), 0);
  EXPECT_EQ(limits.minimum, 64u);
  EXPECT_EQ(limits.maximum, 4096u);
  EXPECT_EQ(limits.granularity, 32u);

  struct WordCase {
    int id;
    uint32_t expected;
  };
  for (const WordCase &c : {WordCase{DriverValueBufferSize, 512}, WordCase{DriverValueClockSourceIndex, 0},
                            WordCase{DriverValueClockLock, 1}, WordCase{DriverValueStreaming, 0}}) {
    uint32_t word = 99;
    EXPECT_EQ(driver->GetValue(c.id, nullptr, 0, &word, sizeof(word)), 0) << c.id;
    EXPECT_EQ(word, c.expected) << c.id;
  }

  DriverRateList rates{};
  ASSERT_EQ(driver->GetValue(DriverValueRateList, nullptr, 0, &rates, sizeof(rates)), 0);
  ASSERT_EQ(rates.header.count, 6u);
  // The first entry tracks the current rate's index (0 here, for 44100). The four rates follow the
  // two leading entries.
  EXPECT_EQ(std::vector<double>(rates.entries, rates.entries + 6),
            (std::vector<double>{0, 1, 44100, 48000, 88200, 96000}));
  DriverClockSourceList sources{};
  ASSERT_EQ(driver->GetValue(DriverValueClockSourceList, nullptr, 0, &sources, sizeof(sources)), 0);
  ASSERT_EQ(sources.header.count, 3u);
  EXPECT_EQ(sources.entries[1].code, kClockSourceAesEbu);
  EXPECT_EQ(sources.entries[2].code, kClockSourceSpdif);
  EXPECT_EQ(sources.entries[2].value, 0u);
  uint32_t latencies[2] = {};
  ASSERT_EQ(driver->GetValue(DriverValueLatencies, nullptr, 0, latencies, sizeof(latencies)), 0);
  EXPECT_EQ(latencies[1], 128u);
  // An output too small for the value is refused.
  uint16_t small = 0;
  // A two-byte output is too small for the four-byte word, so the request is refused rather than
  // half written.
  EXPECT_EQ(driver->GetValue(DriverValueBufferSize, nullptr, 0, &small, sizeof(small)), E_FAIL);
}

TEST_F(DriverAccessTest, AnUnopenableDeviceFailsEveryRequestAndReportsBothRegistrations) {
  // Drains earlier debug output, so the later comparison sees only this driver's lines, one per
  // failed event registration.
  platform::TakeDebugOutput();
  auto driver = LDriver::Create(VN::StringW(u"\\\\?\\nothing"), m_opener);
  uint32_t word = 0;
  EXPECT_EQ(driver->GetValue(DriverValueStreaming, nullptr, 0, &word, sizeof(word)), E_FAIL);
  EXPECT_EQ(driver->SetValue(DriverValueBufferSize, nullptr, 0, &word, sizeof(word)), E_FAIL);
  EXPECT_EQ(platform::TakeDebugOutput(), "Register Kernel event failed!!!\nRegister Kernel event failed!!!\n");
  // The release adds no output, because no event was enabled.
  driver.Reset();
  // Nothing was enabled, so nothing is disabled either.
  EXPECT_EQ(platform::TakeDebugOutput(), "");
}

// Opening enables two events and releasing disables both, bringing the filter's count back to
// zero.
TEST_F(DriverAccessTest, ReleaseDisablesBothEvents) {
  auto driver = Open();
  ASSERT_EQ(m_filter->EnabledEventCount(), 2);
  EXPECT_EQ(m_filter->RefusedEnableCount(), 0);
  driver.Reset();
  EXPECT_EQ(m_filter->EnabledEventCount(), 0);
}

TEST_F(DriverAccessTest, ASettingsEventNotifiesOnlyWhatChangedInTheDriversOrder) {
  auto driver = Open();
  RecordingReceiver receiver;
  driver->SetNotificationReceiver(&receiver);
  // The first event finds every value new against the empty cache.
  SettledIds(driver, receiver);
  // A second settle with nothing changed must deliver nothing; the first only fills the cache.
  EXPECT_TRUE(SettledIds(driver, receiver).empty());

  // Eight values change at once. The expected ids follow the driver's order, not the order of
  // these assignments: for example, the limits come before the buffer size.
  m_filter->Modify([](FilterState &s) {
    s.sampleRate = 48000;
    s.rateStatus.currentIndex = 1;
    s.bufferSize = 256;
    s.limits.maximum = 2048;
    s.clockLock = kClockLockedAtOtherRate;
    s.streaming = 1;
    s.flagA = 7;
    s.clock.current = 2;
  });
  EXPECT_EQ(SettledIds(driver, receiver),
            (std::vector<int>{DriverValueBufferLimits, DriverValueBufferSize, DriverValueClockSourceIndex,
                              DriverValueRateList, DriverValueSampleRate, DriverValueStreaming, DriverValueClockLock,
                              DriverValueFlagA}));
  // A new clock-source list is read again and followed by the index.
  m_filter->Modify([](FilterState &s) {
    s.clock = {2, 2, 0};
    s.sourceCount = 2;
    s.sources[0] = {2, 0, kClockSourceInternal, 0};
    s.sources[1] = {2, 0, kClockSourceSpdif, 5};
  });
  EXPECT_EQ(SettledIds(driver, receiver), (std::vector<int>{DriverValueClockSourceList, DriverValueClockSourceIndex}));
  // The receiver is a local declared after the driver, so it is destroyed first. Detaching it here
  // keeps the driver from calling it once it is gone.
  driver->SetNotificationReceiver(nullptr);
}

// A refresh reads the device and delivers what changed inside one exclusive
// step of its receiver (the root's lock), so a client's set, which holds
// that lock, never comes between its read and its notifications.
TEST_F(DriverAccessTest, ARefreshReadsAndDeliversInOneExclusiveStepOfItsReceiver) {
  auto driver = Open();
  ExclusiveReceiver receiver(*m_filter);
  driver->SetNotificationReceiver(&receiver);
  SettledIds(driver, receiver);
  m_filter->Modify([](FilterState &s) {
    s.sampleRate = 48000;
    s.rateStatus.currentIndex = 1;
  });
  // Only the rate and its list changed. The clock-source list and the other words are unchanged,
  // so the cache yields no other ids.
  EXPECT_EQ(SettledIds(driver, receiver), (std::vector<int>{DriverValueRateList, DriverValueSampleRate}));
  driver->SetNotificationReceiver(nullptr);
  // Zero means every delivery fell inside a RunExclusive step.
  EXPECT_EQ(receiver.DeliveredOutside(), 0);
  const std::vector<int> reads = receiver.ReadsInDeliveringSteps();
  ASSERT_EQ(reads.size(), 2u) << "the first refresh and the one after the change";
  // Each delivering step saw exactly one FLAG_A read, meaning one refresh's read and its
  // notifications shared a single step.
  for (int count : reads) EXPECT_EQ(count, 1);
}

TEST_F(DriverAccessTest, TheBrokersOwnWritesAreNotNotifiedAgain) {
  auto driver = Open();
  RecordingReceiver receiver;
  driver->SetNotificationReceiver(&receiver);
  SettledIds(driver, receiver);
  // Auto signal makes the filter raise the settings event after each write, so every SetValue
  // below is followed by a refresh that could notify.
  m_filter->SetAutoSignal(true);
  const uint32_t size = 128;
  const double rate = 96000.0;
  for (int round = 0; round < 20; ++round) {
    // The source in force cannot be selected again: each round another.
    const uint32_t source = 1 + round % 2;
    ASSERT_EQ(driver->SetValue(DriverValueBufferSize, nullptr, 0, &size, sizeof(size)), 0);
    ASSERT_EQ(driver->SetValue(DriverValueSampleRate, nullptr, 0, &rate, sizeof(rate)), 0);
    ASSERT_EQ(driver->SetValue(DriverValueClockSourceIndex, nullptr, 0, &source, sizeof(source)), 0);
  }
  // Only what the rate write moved besides the rate is new: the buffer
  // limits of the new rate and the rate list's status.
  EXPECT_EQ(SettledIds(driver, receiver), (std::vector<int>{DriverValueBufferLimits, DriverValueRateList}));
  driver->SetNotificationReceiver(nullptr);
}

TEST_F(DriverAccessTest, AFailedWriteLeavesTheCacheAsItWas) {
  auto driver = Open();
  RecordingReceiver receiver;
  driver->SetNotificationReceiver(&receiver);
  SettledIds(driver, receiver);
  const double unsupported = 12345.0;
  // 12345 Hz is not in the rate list, so the write is refused with E_FAIL. The settle that follows
  // must then find nothing changed.
  EXPECT_EQ(driver->SetValue(DriverValueSampleRate, nullptr, 0, &unsupported, sizeof(unsupported)), E_FAIL);
  EXPECT_TRUE(SettledIds(driver, receiver).empty());
  driver->SetNotificationReceiver(nullptr);
}

TEST_F(DriverAccessTest, AClockSourceIndexAtTheCountWritesNothing) {
  auto driver = Open();
  const uint32_t index = 3;
  // Index 3 equals the count of three sources. SetValue still returns 0, yet the filter's write
  // log stays empty.
  EXPECT_EQ(driver->SetValue(DriverValueClockSourceIndex, nullptr, 0, &index, sizeof(index)), 0);
  EXPECT_TRUE(m_filter->Writes().empty());
}

TEST_F(DriverAccessTest, UsbRequestsCarryTheClassRequestAndTheirData) {
  auto driver = Open();
  // The request and its four data bytes must reach the filter unchanged, as one write flagged usb.
  UsbClassRequest request{UsbRequestTypeClass, UsbRecipientInterface, 3, 0, 0x0127, 0x4001, 4};
  const uint8_t data[4] = {0x00, 0x81, 0x00, 0x06};
  ASSERT_EQ(driver->SetValue(DriverValueUsbClassRequest, &request, sizeof(request), data, sizeof(data)), 0);
  auto writes = m_filter->Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(writes[0].usb);
  EXPECT_EQ(std::memcmp(&writes[0].request, &request, sizeof(request)), 0);
  EXPECT_EQ(writes[0].Data(), std::vector<uint8_t>(data, data + 4));
}

TEST_F(DriverAccessTest, TheRequestEventReportsADeviceRestart) {
  auto driver = Open();
  RecordingReceiver receiver;
  driver->SetNotificationReceiver(&receiver);
  // A request event maps only to DriverValueDeviceRestarted; nothing from the settings path is
  // delivered with it.
  m_filter->SignalRequest();
  ASSERT_TRUE(receiver.WaitForCount(1));
  EXPECT_EQ(receiver.TakeIds(), (std::vector<int>{DriverValueDeviceRestarted}));
  driver->SetNotificationReceiver(nullptr);
}

}  // namespace
}  // namespace BrokerTesting
