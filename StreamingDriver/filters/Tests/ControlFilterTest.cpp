// The control filter as a process sees it through the kernel-streaming
// stand-in: its interface, its component id, its open instances and the
// events the device context raises on it.
#include <ControlFilter.h>

#include <chrono>
#include <cstring>
#include <string>

#include "ControlFilterRig.h"
#include "Support/ControlFilterScript.h"

namespace {

using namespace std::chrono_literals;

class ControlFilterTest : public ControlFilterRig {
 protected:
  static std::u16string Lower(std::u16string text) {
    for (auto &c : text)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
  }
  void SleepAndResume() {
    ASSERT_EQ(SetPower(PowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(SetPower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_TRUE(host.WaitIdle());
  }
};

// Opened in any letter case, the filter answers its component id from the
// descriptor: 72 bytes, the values the broker's test filter answers and the
// client library was tested against. A shorter buffer is refused unanswered.
TEST_F(ControlFilterTest, AnswersTheComponentId) {
  auto &process = NewProcess();
  HANDLE file = process.OpenFile(Lower(path));
  ASSERT_NE(file, nullptr);
  KSCOMPONENTID id;
  std::memset(&id, 0xCC, sizeof id);
  ULONG_PTR returned = 0;
  ASSERT_EQ(Get(process, file, KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, &id, sizeof id, &returned),
            STATUS_SUCCESS);
  EXPECT_EQ(returned, sizeof(KSCOMPONENTID));
  EXPECT_EQ(std::memcmp(&id, &BrokerTesting::kFilterComponentId, sizeof id), 0);

  UCHAR shorter[sizeof(KSCOMPONENTID) - 1];
  std::memset(shorter, 0xCC, sizeof shorter);
  EXPECT_FALSE(NT_SUCCESS(Get(process, file, KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, shorter,
                                   sizeof shorter, &returned)));
  for (UCHAR byte : shorter) ASSERT_EQ(byte, 0xCC);
  EXPECT_TRUE(process.CloseHandle(file));
}

// Each open is one instance and one open; a close or the process's death
// takes them back.
TEST_F(ControlFilterTest, OpensAreCountedUntilCloseOrDeath) {
  auto &first = NewProcess();
  auto &second = NewProcess(true);
  HANDLE a = first.OpenFile(path);
  HANDLE b = first.OpenFile(path);
  HANDLE c = second.OpenFile(path);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(Context()->OpenCount(), 3);
  EXPECT_TRUE(first.CloseHandle(a));
  EXPECT_EQ(Context()->OpenCount(), 2);
  second.Exit();
  EXPECT_EQ(Context()->OpenCount(), 1);
  first.Exit();
  EXPECT_EQ(Context()->OpenCount(), 0);
}

// A sleep and resume starts the model again (the device restarted) and
// selects the internal clock (the settings changed); after a disable with
// the same KSEVENTDATA nothing is set any more.
TEST_F(ControlFilterTest, SleepAndResumeSetTheEnabledEvents) {
  auto &process = NewProcess();
  HANDLE file = process.OpenFile(path);
  ASSERT_NE(file, nullptr);
  HANDLE changed = process.CreateEvent(false, false);
  HANDLE restarted = process.CreateEvent(false, false);
  KSEVENTDATA changedData, restartedData;
  ASSERT_EQ(Enable(process, file, KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED, changed, changedData),
            STATUS_SUCCESS);
  ASSERT_EQ(Enable(process, file, KSEVENTSETID_UsbRequest, KSEVENT_USBREQUEST_DEVICE_RESTARTED, restarted,
                   restartedData),
            STATUS_SUCCESS);
  SleepAndResume();
  EXPECT_TRUE(process.WaitEvent(restarted, 5s));
  EXPECT_TRUE(process.WaitEvent(changed, 5s));

  ULONG_PTR returned = 0;
  for (KSEVENTDATA *data : {&changedData, &restartedData})
    ASSERT_EQ(process.IoControl(file, IOCTL_KS_DISABLE_EVENT, data, sizeof *data, nullptr, 0, &returned),
              STATUS_SUCCESS);
  SleepAndResume();
  EXPECT_FALSE(process.IsEventSet(restarted));
  EXPECT_FALSE(process.IsEventSet(changed));
}

// A KSEVENTDATA shorter than the item's 32 bytes is refused.
TEST_F(ControlFilterTest, ShortEventDataIsRefused) {
  auto &process = NewProcess();
  HANDLE file = process.OpenFile(path);
  ASSERT_NE(file, nullptr);
  HANDLE event = process.CreateEvent(false, false);
  KSEVENTDATA data;
  EXPECT_FALSE(NT_SUCCESS(Enable(process, file, KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED, event,
                                 data, sizeof data - 1)));
  SleepAndResume();
  EXPECT_FALSE(process.IsEventSet(event));
}

}  // namespace
