// The contract between the broker and the control filter: the requests the
// broker's driver access makes (LDriver, LKernelEvent, over the same
// CreateFileW/DeviceIoControl road the broker program takes), run in the
// machine against the broker tests' scripted filter (the BrokerFilterDevice
// module) and against the real driver on a plugged, simulated Tavra. Both
// are brought to one state, each its own way: the script through its state
// requests, the driver through the Tavra it runs (started at 44100 Hz,
// bcdDevice 0x1234, high speed), and every case expects the same answers of both.
// Where they once differed the driver decided (docs/broker.md, "The two
// control filters").
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <ks.h>

#include <cstring>
#include <string>
#include <vector>

#include <machine/WaitUntil.h>

#include "ControlFilterFixture.h"
#include "Driver.h"
#include "KernelEvent.h"
#include "Support/RemoteFilter.h"

namespace BrokerTesting {
namespace {

enum class Filter { Script, Driver };

constexpr uint32_t kPort = 1;

class ControlFilterContractTest : public ControlFilterFixture, public testing::WithParamInterface<Filter> {
 protected:
  void SetUp() override {
    if (GetParam() == Filter::Script) setenv("TAVRA_KERNEL_MODULES", TAVRA_BROKER_FILTER_DEVICE_PATH, 1);
    ControlFilterFixture::SetUp();
    unsetenv("TAVRA_KERNEL_MODULES");
    if (HasFatalFailure()) return;
    if (GetParam() == Filter::Script) {
      auto paths = machine().DeviceInterfaces(&kFilterDeviceCategory);
      ASSERT_EQ(paths.size(), 1u);
      m_path = paths[0];
      ASSERT_TRUE(m_remote.Open(m_path));
      // The Tavra's state as the driver reports it after its start, and the
      // driver's settings event after each change it makes.
      ASSERT_TRUE(m_remote.Modify([](FilterState &s) {
        s.versions.firmware[0] = 1;
        s.versions.firmware[1] = 23;
        s.versions.firmware[2] = 4;
        s.flagB = 1;
      }));
      ASSERT_TRUE(m_remote.SetAutoSignal(true));
    } else {
      m_path = PlugAndFind(kPort);
      ASSERT_FALSE(m_path.empty());
    }
    m_filter = m_opener->Open(VN::StringW(m_path.c_str()));
    m_driver = LDriver::Create(VN::StringW(m_path.c_str()), m_opener);
  }
  void TearDown() override {
    m_driver.Reset();
    m_filter.Reset();
    if (GetParam() == Filter::Driver) {
      EXPECT_TRUE(machine().UnplugTavra(kPort).Succeeded());
      EXPECT_TRUE(KernelIdleAndClean());
    }
    ControlFilterFixture::TearDown();
  }

  uint32_t Word(int id) {
    uint32_t word = 0xDEAD;
    EXPECT_EQ(m_driver->GetValue(id, nullptr, 0, &word, sizeof word), 0) << id;
    return word;
  }
  std::vector<double> Rates() {
    DriverRateList list{};
    EXPECT_EQ(m_driver->GetValue(DriverValueRateList, nullptr, 0, &list, sizeof list), 0);
    return std::vector<double>(list.entries, list.entries + list.header.count);
  }
  std::vector<uint32_t> Limits() {
    DriverBufferLimits limits{};
    EXPECT_EQ(m_driver->GetValue(DriverValueBufferLimits, nullptr, 0, &limits, sizeof limits), 0);
    return {limits.minimum, limits.maximum, limits.granularity};
  }
  int SetRate(double rate) { return m_driver->SetValue(DriverValueSampleRate, nullptr, 0, &rate, sizeof rate); }
  int SetWord(int id, uint32_t word) { return m_driver->SetValue(id, nullptr, 0, &word, sizeof word); }

  // The sampling-frequency SETs the device saw (script: its write log).
  int RateSets() {
    int sets = 0;
    if (GetParam() == Filter::Script) {
      for (const FilterWrite &write : m_remote.Writes())
        sets += !write.usb && write.property == KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE;
      return sets;
    }
    auto log = machine().TavraControlLog(kPort);
    EXPECT_TRUE(log);
    for (const machine::TavraControlRecord &record : log.value_or(std::vector<machine::TavraControlRecord>{}))
      sets += record.setup[0] == 0x21 && record.setup[1] == 0x01 && record.setup[3] == 0x01 &&
              record.setup[5] == 0x81;
    return sets;
  }
  void ClearDeviceLog() {
    if (GetParam() == Filter::Script) {
      ASSERT_TRUE(m_remote.ClearWrites());
    } else {
      ASSERT_EQ(machine().ControlTavra(kPort, machine::TavraAction::ClearControlLog), 0u);
    }
  }

  // A raw request on the broker's own handle: 0 or the Win32 error.
  DWORD Raw(DWORD code, void *in, DWORD inSize, void *out, DWORD outSize) {
    DWORD returned = 0;
    return m_filter->IoControl(code, in, inSize, out, outSize, &returned) ? 0 : GetLastError();
  }

  std::u16string m_path;
  RemoteFilter m_remote;
  VN::RCPtr<IControlFilterOpener> m_opener{new Win32ControlFilterOpener};
  VN::RCPtr<IControlFilter> m_filter;
  VN::RCPtr<LDriver> m_driver;
};

TEST_P(ControlFilterContractTest, TheBrokersGetsAreAnsweredAlike) {
  char text[kDriverVersionTextSize];
  ASSERT_EQ(m_driver->GetValue(DriverValueDriverVersionText, nullptr, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, "5.10.0.5125");
  ASSERT_EQ(m_driver->GetValue(DriverValueFirmwareVersionText, nullptr, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, "1.23.4");

  double rate = 0;
  ASSERT_EQ(m_driver->GetValue(DriverValueSampleRate, nullptr, 0, &rate, sizeof rate), 0);
  EXPECT_EQ(rate, 44100.0);
  EXPECT_EQ(Rates(), (std::vector<double>{0, 1, 44100, 48000, 88200, 96000}));
  EXPECT_EQ(Limits(), (std::vector<uint32_t>{64, 4096, 32}));
  EXPECT_EQ(Word(DriverValueBufferSize), 512u);
  EXPECT_EQ(Word(DriverValueClockSourceIndex), 0u);
  EXPECT_EQ(Word(DriverValueClockLock), 1u);
  EXPECT_EQ(Word(DriverValueStreaming), 0u);
  EXPECT_EQ(Word(DriverValueFlagA), 0u);
  EXPECT_EQ(Word(DriverValueFlagB), 1u);

  // The identifiers carry no index beside their code: the broker's list
  // (id 8) pairs each code with 0.
  DriverClockSourceList sources{};
  ASSERT_EQ(m_driver->GetValue(DriverValueClockSourceList, nullptr, 0, &sources, sizeof sources), 0);
  ASSERT_EQ(sources.header.count, 3u);
  const uint32_t codes[] = {kClockSourceInternal, kClockSourceAesEbu, kClockSourceSpdif};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sources.entries[i].first, 0u) << i;
    EXPECT_EQ(sources.entries[i].reserved, 0u) << i;
    EXPECT_EQ(sources.entries[i].code, codes[i]) << i;
    EXPECT_EQ(sources.entries[i].value, 0u) << i;
  }
  uint32_t latencies[2] = {};
  ASSERT_EQ(m_driver->GetValue(DriverValueLatencies, nullptr, 0, latencies, sizeof latencies), 0);
  EXPECT_GT(latencies[0], 0u);
  EXPECT_GT(latencies[1], 0u);
  // PRODUCT_OPTION has no get: refused before any handler.
  EXPECT_EQ(m_driver->GetValue(DriverValueProductOption, nullptr, 0, latencies, sizeof(uint32_t)), E_FAIL);
}

// One rate set is one sampling-frequency SET; the buffer grid, the rate
// list and a buffer size off the new grid follow the rate; refusals change
// nothing.
TEST_P(ControlFilterContractTest, TheBrokersSetsAreTakenAndRefusedAlike) {
  ASSERT_NO_FATAL_FAILURE(ClearDeviceLog());
  EXPECT_EQ(SetWord(DriverValueBufferSize, 96), 0);
  EXPECT_EQ(SetWord(DriverValueBufferSize, 100), E_FAIL);
  EXPECT_EQ(SetWord(DriverValueBufferSize, 4128), E_FAIL);
  EXPECT_EQ(Word(DriverValueBufferSize), 96u);

  // The device's SET may follow the answer, but the rate, its index in the
  // rate list and the buffer limits move together with the answer: a
  // refresh after it never reads a new rate beside old limits.
  EXPECT_EQ(SetRate(96000), 0);
  double rate = 0;
  ASSERT_EQ(m_driver->GetValue(DriverValueSampleRate, nullptr, 0, &rate, sizeof rate), 0);
  EXPECT_EQ(rate, 96000.0);
  EXPECT_EQ(Rates(), (std::vector<double>{3, 1, 44100, 48000, 88200, 96000}));
  EXPECT_EQ(Limits(), (std::vector<uint32_t>{128, 4096, 64}));
  EXPECT_TRUE(machine::WaitUntil([&] { return RateSets() == 1; }));
  EXPECT_EQ(Word(DriverValueBufferSize), 128u) << "96 snapped onto the new grid";
  EXPECT_EQ(SetWord(DriverValueBufferSize, 96), E_FAIL);
  EXPECT_EQ(SetWord(DriverValueBufferSize, 192), 0);

  EXPECT_EQ(SetRate(22050), E_FAIL);
  EXPECT_EQ(SetRate(48000), 0);
  EXPECT_TRUE(machine::WaitUntil([&] { return RateSets() == 2; }));

  // The source in force cannot be selected again; an index at the count
  // writes nothing; the product option cannot be set.
  EXPECT_EQ(SetWord(DriverValueClockSourceIndex, 0), E_FAIL);
  EXPECT_EQ(SetWord(DriverValueClockSourceIndex, 3), 0);
  EXPECT_EQ(Word(DriverValueClockSourceIndex), 0u);
  EXPECT_EQ(SetWord(DriverValueProductOption, 1), E_FAIL);
}

// A USB class request reaches the device: the monitor mode the broker sets
// when a device becomes ready.
TEST_P(ControlFilterContractTest, AUsbClassRequestReachesTheDevice) {
  ASSERT_NO_FATAL_FAILURE(ClearDeviceLog());
  UsbClassRequest request{UsbRequestTypeClass, UsbRecipientInterface, 3, 0, 0, 0x2001, 1};
  const uint8_t mode = 2;
  ASSERT_EQ(m_driver->SetValue(DriverValueUsbClassRequest, &request, sizeof request, &mode, 1), 0);
  if (GetParam() == Filter::Script) {
    auto writes = m_remote.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(std::memcmp(&writes[0].request, &request, sizeof request), 0);
    EXPECT_EQ(writes[0].Data(), std::vector<BYTE>{2});
    return;
  }
  auto log = machine().TavraControlLog(kPort);
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 1u);
  const uint8_t setup[8] = {0x21, 3, 0, 0, 1, 0x20, 1, 0};
  EXPECT_EQ(std::memcmp(log->at(0).setup, setup, sizeof setup), 0);
}

// Both events are enabled with the 64-bit KSEVENTDATA; the settings event
// is set after a change; a disable names the enable's KSEVENTDATA by its
// address and drops the reference at once.
TEST_P(ControlFilterContractTest, EventsAreEnabledSetAndDisabledAlike) {
  // The script holds one registration per set (the broker makes one), so
  // the driver access's own registrations go first.
  m_driver.Reset();
  auto before = machine().DeviceCounts();
  ASSERT_TRUE(before);
  VN::RCPtr<LKernelEvent> settings(new LKernelEvent(m_filter, KSEVENTSETID_DeviceSettings));
  VN::RCPtr<LKernelEvent> restarted(new LKernelEvent(m_filter, KSEVENTSETID_UsbRequest));
  ASSERT_EQ(settings->Enable(), 0);
  ASSERT_EQ(restarted->Enable(), 0);
  EXPECT_EQ(machine().DeviceCounts()->eventReferences, before->eventReferences + 2);

  ULONG rate = 44100;
  KSPROPERTY rateSet{KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, KSPROPERTY_TYPE_SET};
  EXPECT_EQ(Raw(IOCTL_KS_PROPERTY, &rateSet, sizeof rateSet, &rate, sizeof rate), 0u);
  EXPECT_EQ(WaitForSingleObject(settings->GetHandle(), machine::kWaitBoundMs), WAIT_OBJECT_0);

  // The daemon lets go of a program's event on its own loop after the
  // driver's last dereference, so the count follows the disable a moment
  // later.
  auto eventReferencesReach = [&](uint32_t count) {
    return machine::WaitUntil([&] { return machine().DeviceCounts()->eventReferences == count; });
  };
  EXPECT_EQ(settings->Disable(), 0);
  EXPECT_TRUE(eventReferencesReach(before->eventReferences + 1));
  EXPECT_EQ(restarted->Disable(), 0);
  EXPECT_TRUE(eventReferencesReach(before->eventReferences));
}

// The refusals, by the Win32 error the broker's DeviceIoControl sees: the
// handlers' STATUS_UNSUCCESSFUL, and the kernel-streaming layer's statuses
// for requests it does not let through to a handler.
TEST_P(ControlFilterContractTest, RequestsAreRefusedAlike) {
  struct Case {
    const char *what;
    GUID set;
    ULONG id;
    ULONG flags;
    DWORD requestSize;
    ULONG index;
    DWORD dataSize;
    DWORD error;
  };
  constexpr GUID kUnknownSet = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  constexpr DWORD kPlain = sizeof(KSPROPERTY);
  constexpr DWORD kIndexed = sizeof(IndexedPropertyRequest);
  const Case cases[] = {
      {"unknown set", kUnknownSet, 0, KSPROPERTY_TYPE_GET, kPlain, 0, 4, ERROR_SET_NOT_FOUND},
      {"unknown id", KSPROPSETID_DeviceSettings, 99, KSPROPERTY_TYPE_GET, kPlain, 0, 4, ERROR_NOT_FOUND},
      {"neither get nor set", KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, 0, kPlain, 0, 4,
       ERROR_INVALID_PARAMETER},
      {"product option get", KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION,
       KSPROPERTY_TYPE_GET, kPlain, 0, 4, ERROR_INVALID_FUNCTION},
      {"streaming set", KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_STREAMING,
       KSPROPERTY_TYPE_SET, kPlain, 0, 4, ERROR_INVALID_FUNCTION},
      {"short data", KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, KSPROPERTY_TYPE_GET, kPlain,
       0, 2, ERROR_INSUFFICIENT_BUFFER},
      {"versions into 35 bytes", KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_VERSIONS, KSPROPERTY_TYPE_GET,
       kPlain, 0, 35, ERROR_INSUFFICIENT_BUFFER},
      {"rate entry without its index", KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT,
       KSPROPERTY_TYPE_GET, kPlain, 0, sizeof(SampleRateAt), ERROR_INVALID_USER_BUFFER},
      {"rate entry past the list", KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT,
       KSPROPERTY_TYPE_GET, kIndexed, 4, sizeof(SampleRateAt), ERROR_GEN_FAILURE},
      {"source identifier past the list", KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID,
       KSPROPERTY_TYPE_GET, kIndexed, 3, sizeof(ClockSourceIdentifier), ERROR_GEN_FAILURE},
      {"limits into 15 bytes", KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS,
       KSPROPERTY_TYPE_GET, kPlain, 0, 15, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case &c : cases) {
    IndexedPropertyRequest request{};
    request.property.Set = c.set;
    request.property.Id = c.id;
    request.property.Flags = c.flags;
    request.index = c.index;
    uint8_t data[64] = {};
    EXPECT_EQ(Raw(IOCTL_KS_PROPERTY, &request, c.requestSize, data, c.dataSize), c.error) << c.what;
  }
  ULONG unlisted = 22050;
  KSPROPERTY rateSet{KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, KSPROPERTY_TYPE_SET};
  EXPECT_EQ(Raw(IOCTL_KS_PROPERTY, &rateSet, sizeof rateSet, &unlisted, sizeof unlisted), DWORD{ERROR_GEN_FAILURE});

  // Events: a KSEVENTDATA under the 64-bit 32 bytes, an unknown set, a
  // disable naming nothing enabled, and one shorter than a KSEVENTDATA.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  KSEVENT enable{};
  enable.Set = KSEVENTSETID_DeviceSettings;
  enable.Flags = KSEVENT_TYPE_ENABLE;
  KSEVENTDATA data{};
  data.NotificationType = KSEVENTF_EVENT_HANDLE;
  data.EventHandle.Event = event;
  EXPECT_EQ(Raw(IOCTL_KS_ENABLE_EVENT, &enable, sizeof enable, &data, sizeof data - 1),
            DWORD{ERROR_INVALID_USER_BUFFER});
  KSEVENT unknown = enable;
  unknown.Set = kUnknownSet;
  EXPECT_EQ(Raw(IOCTL_KS_ENABLE_EVENT, &unknown, sizeof unknown, &data, sizeof data), DWORD{ERROR_SET_NOT_FOUND});
  EXPECT_EQ(Raw(IOCTL_KS_DISABLE_EVENT, &data, sizeof data, nullptr, 0), DWORD{ERROR_GEN_FAILURE});
  EXPECT_EQ(Raw(IOCTL_KS_DISABLE_EVENT, &enable, sizeof enable, &data, sizeof data),
            DWORD{ERROR_INVALID_USER_BUFFER})
      << "the enable's two buffers are not a disable";
  CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(BothFilters, ControlFilterContractTest, testing::Values(Filter::Script, Filter::Driver),
                         [](const testing::TestParamInfo<Filter> &info) {
                           return info.param == Filter::Script ? "Script" : "Driver";
                         });

}  // namespace
}  // namespace BrokerTesting
