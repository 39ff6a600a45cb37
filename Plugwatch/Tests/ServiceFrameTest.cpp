// The service frame in a test process joined to a machine: the singleton,
// the entry's failures with an injected construction, the event texts, and
// the serialisation of device work with the start-up steps.
#include <windows.h>

#include <gtest/gtest.h>

#include <machine/MachineTest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Plugwatch.h"
#include "ProgramEntry.h"
#include "RecordingDeviceWork.h"

namespace {

using Plugwatch::RecordingDeviceWork;

class ServiceFrameTest : public machine::MachineTest {
 protected:
  std::unique_ptr<Plugwatch::Plugwatch> Make() {
    return std::make_unique<Plugwatch::Plugwatch>(
        std::make_unique<RecordingDeviceWork>([this](const std::u16string &line) { calls_.push_back(line); }));
  }
  std::vector<std::u16string> EventTexts() {
    std::vector<std::u16string> texts;
    for (const machine::EventRecord &record : machine().EventLog()) texts.push_back(record.text);
    return texts;
  }
  bool HasBox(const std::u16string &caption, const std::u16string &text) {
    auto boxes = machine().MessageBoxes();
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const machine::MessageBoxRecord &box) { return box.caption == caption && box.text == text; });
  }
  std::vector<std::u16string> calls_;
};

TEST_F(ServiceFrameTest, OneServiceObjectPerProcess) {
  auto first = Make();
  EXPECT_EQ(Plugwatch::Service::Instance(), first.get());
  try {
    Make();
    ADD_FAILURE() << "a second service object was made";
  } catch (const std::logic_error &error) {
    EXPECT_STREQ(error.what(), "singleton already created?!?");
  }
  first.reset();
  EXPECT_EQ(Plugwatch::Service::Instance(), nullptr);
  EXPECT_NE(Make(), nullptr);
}

TEST_F(ServiceFrameTest, TheEntryAnswersAFailedConstruction) {
  EXPECT_EQ(Plugwatch::PlugwatchMain(u"/install", []() -> std::unique_ptr<Plugwatch::Service> {
              throw std::runtime_error("no");
            }),
            8);
  EXPECT_TRUE(HasBox(u"Error", u"Failed to create Plugwatch singleton!"));
  EXPECT_EQ(Plugwatch::PlugwatchMain(u"/install", [] { return std::unique_ptr<Plugwatch::Service>(); }), 6);
}

TEST_F(ServiceFrameTest, EventTextsAreCutAndNeverUsedAsFormats) {
  auto service = Make();
  service->LogInfo(u"%s", std::u16string(300, u'x').c_str());
  service->LogInfo(u"%s", u"C:\\100%s\\%n\\file");
  SetLastError(ERROR_FILE_NOT_FOUND);
  service->LogLastError(u"CreateProcess failed");
  const std::vector<std::u16string> expected = {
      std::u16string(255, u'x'), u"C:\\100%s\\%n\\file",
      u"CreateProcess failed, Error: 0x00000002 - The system cannot find the file specified.\r\n"};
  EXPECT_EQ(EventTexts(), expected);
  for (const machine::EventRecord &record : machine().EventLog()) {
    EXPECT_EQ(record.type, static_cast<uint32_t>(EVENTLOG_INFORMATION_TYPE));
    EXPECT_EQ(record.source, u"Tavra Plugwatch");
  }
  EXPECT_TRUE(service->IsVistaOrLater());
}

// A device work whose start-up steps wait for the test, and which notes a
// device event that arrives while they run.
class GatedWork : public Plugwatch::DeviceWork {
 public:
  std::promise<void> gate;
  std::atomic<bool> inStartUp{false};
  std::atomic<bool> eventDuringStartUp{false};
  std::atomic<int> events{0};
  void StartUp(SERVICE_STATUS_HANDLE) override {
    inStartUp = true;
    gate.get_future().wait();
    inStartUp = false;
  }
  void OnDeviceEvent(DWORD, LPVOID) override {
    if (inStartUp) eventDuringStartUp = true;
    ++events;
  }
  void OnSessionChange(DWORD) override {}
  void UnregisterNotifications() override {}
  void MarkAllInstancesDetached() override {}
};

TEST_F(ServiceFrameTest, ADeviceEventDuringTheStartUpStepsWaitsForThem) {
  auto work = std::make_unique<GatedWork>();
  GatedWork &gated = *work;
  Plugwatch::Plugwatch service(std::move(work));
  std::thread start([&] { service.OnStart(); });
  ASSERT_TRUE(machine::WaitUntil([&] { return gated.inStartUp.load(); }));
  std::atomic<bool> sending{false};
  std::thread event([&] {
    sending = true;
    service.OnControl(SERVICE_CONTROL_DEVICEEVENT, 0x8000, nullptr, nullptr);
  });
  ASSERT_TRUE(machine::WaitUntil([&] { return sending.load(); }));
  gated.gate.set_value();
  start.join();
  event.join();
  EXPECT_EQ(gated.events.load(), 1);
  EXPECT_FALSE(gated.eventDuringStartUp.load());
}

// From the moment the stop begins, device events and session changes
// reach no device work, although the service reports STOPPED only later
// (its main thread may be slow to leave its message loop, and controls
// queued behind the stop still arrive). Start-up steps that come after the
// stop are skipped too: they would attach present devices.
TEST_F(ServiceFrameTest, AfterTheStopBeganNoControlReachesTheDeviceWork) {
  const std::vector<uint8_t> record = [] {
    std::vector<uint8_t> bytes(32, 0);
    bytes[0] = 32;
    return bytes;
  }();
  struct Case {
    const char *name;
    std::function<void(Plugwatch::Plugwatch &)> after;
  };
  const Case cases[] = {
      {"device arrival",
       [&](Plugwatch::Plugwatch &s) {
         s.OnControl(SERVICE_CONTROL_DEVICEEVENT, 0x8000, const_cast<uint8_t *>(record.data()), nullptr);
       }},
      {"device removal",
       [&](Plugwatch::Plugwatch &s) {
         s.OnControl(SERVICE_CONTROL_DEVICEEVENT, 0x8004, const_cast<uint8_t *>(record.data()), nullptr);
       }},
      {"logon", [](Plugwatch::Plugwatch &s) { s.OnControl(SERVICE_CONTROL_SESSIONCHANGE, 5, nullptr, nullptr); }},
      {"start-up steps", [](Plugwatch::Plugwatch &s) { s.OnStart(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    auto service = Make();
    service->OnControl(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
    c.after(*service);
    const std::vector<std::u16string> expected = {u"UnregisterNotifications@1", u"MarkAllInstancesDetached@1"};
    EXPECT_EQ(calls_, expected);
  }
}

}  // namespace
