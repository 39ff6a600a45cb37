// The registry across processes and across machine restarts: programs of
// both bitnesses read what others wrote, change notifications reach a
// watcher in another process, and the tree survives a stop and a SIGKILL of
// the daemon.
#include <windows.h>

#include <machine/MachineTest.h>
#include <win32/machine.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "RegistryProbes.h"

namespace {

std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

class RegistryProcessTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("RegistryProbe", kProbe32);
    InstallProgram("RegistryProbe64", kProbe64);
  }

  PROCESS_INFORMATION Start(const char16_t *probe, const std::u16string &arguments) {
    std::u16string line = u"\"" + std::u16string(probe) + u"\" " + arguments;
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, nullptr, &process));
    return process;
  }
  DWORD Finish(PROCESS_INFORMATION &process) {
    EXPECT_EQ(WaitForSingleObject(process.hProcess, machine::kWaitBoundMs), WAIT_OBJECT_0);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
  }
  DWORD Probe(const char16_t *probe, const std::u16string &arguments) {
    PROCESS_INFORMATION process = Start(probe, arguments);
    return Finish(process);
  }
  DWORD Probe(const std::u16string &arguments) { return Probe(kProbe32, arguments); }

  // Stops the daemon (cleanly or with SIGKILL) and boots a new one on the
  // same root, with this process joined again.
  void Reboot(bool kill) {
    if (kill) {
      int pid = 0;
      std::ifstream(root() + "/Machine/emhostd.pid") >> pid;
      ASSERT_GT(pid, 0);
      ::kill(pid, SIGKILL);
      ASSERT_TRUE(machine::WaitUntil([&] { return !machine::Machine::Connect(root()); }));
    } else {
      ASSERT_TRUE(machine().Stop());
    }
    TavraDetachMachine();
    std::string error;
    rebooted_ = machine::Machine::Boot(root(), machine::Machine::Lifetime::OwnedByCaller, &error);
    ASSERT_NE(rebooted_, nullptr) << error;
    ASSERT_TRUE(TavraAttachMachine(root().c_str()));
  }

  static DWORD ReadDword(const char16_t *path, const char16_t *name) {
    HKEY key = nullptr;
    DWORD value = 0, size = 4;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != 0) return 0xFFFFFFFF;
    LONG result = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    return result == 0 ? value : 0xFFFFFFFF;
  }

  void TearDown() override {
    rebooted_.reset();
    MachineTest::TearDown();
  }

  std::unique_ptr<machine::Machine> rebooted_;
};

TEST_F(RegistryProcessTest, ValuesCrossProcessesAndViewsFollowDeclaredBitness) {
  EXPECT_EQ(Probe(kProbe32, u"set Software\\Tavra\\Shared Value 32"), 0u);
  EXPECT_EQ(Probe(kProbe64, u"set Software\\Tavra\\Shared Value 64"), 0u);
  EXPECT_EQ(Probe(kProbe32, u"get Software\\Tavra\\Shared Value"), 32u);
  EXPECT_EQ(Probe(kProbe64, u"get Software\\Tavra\\Shared Value"), 64u);
  // The 32-bit program's key lives under Wow6432Node, as the 64-bit one sees it.
  EXPECT_EQ(Probe(kProbe64, u"get Software\\Wow6432Node\\Tavra\\Shared Value"), 32u);
  // This test program is 32-bit too.
  EXPECT_EQ(ReadDword(u"Software\\Tavra\\Shared", u"Value"), 32u);
  EXPECT_EQ(Probe(kProbe32, u"wow64"), 1u);
  EXPECT_EQ(Probe(kProbe64, u"wow64"), 0u);
}

// Each change is made by another process while this one watches.
TEST_F(RegistryProcessTest, NotificationMatrix) {
  struct Case {
    const char *what;
    BOOL subtree;
    DWORD filter;
    const char16_t *change;
    bool fires;
  } cases[] = {
      {"set", FALSE, REG_NOTIFY_CHANGE_LAST_SET, u"set Software\\Tavra\\W V 1", true},
      {"same data", FALSE, REG_NOTIFY_CHANGE_LAST_SET, u"set Software\\Tavra\\W V 1", true},
      {"delete value", FALSE, REG_NOTIFY_CHANGE_LAST_SET, u"delete-value Software\\Tavra\\W V", true},
      {"subkey create", FALSE, REG_NOTIFY_CHANGE_NAME, u"create Software\\Tavra\\W\\Sub", true},
      {"subkey delete", FALSE, REG_NOTIFY_CHANGE_NAME, u"delete-key Software\\Tavra\\W\\Sub", true},
      {"set below, no subtree", FALSE, REG_NOTIFY_CHANGE_LAST_SET, u"set Software\\Tavra\\W\\Deep V 1", false},
      {"set below, subtree", TRUE, REG_NOTIFY_CHANGE_LAST_SET, u"set Software\\Tavra\\W\\Deep V 2", true},
      {"set elsewhere", TRUE, REG_NOTIFY_CHANGE_LAST_SET, u"set Software\\Tavra\\Other V 1", false},
      {"set, names only", FALSE, REG_NOTIFY_CHANGE_NAME, u"set Software\\Tavra\\W V 3", false},
  };
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavra\\W", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      0);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  for (const Case &c : cases) {
    ResetEvent(event);
    ASSERT_EQ(RegNotifyChangeKeyValue(key, c.subtree, c.filter, event, TRUE), 0) << c.what;
    EXPECT_EQ(Probe(c.change), 0u) << c.what;
    // The daemon signals before it answers the change, and the probe has ended.
    EXPECT_EQ(WaitForSingleObject(event, 0), c.fires ? WAIT_OBJECT_0 : WAIT_TIMEOUT) << c.what;
    if (!c.fires) {
      RegCloseKey(key);  // ends the armed watch (and fires it)
      ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavra\\W", 0, KEY_ALL_ACCESS, &key), 0);
    }
  }
  // A change while unarmed is not queued for the next arming.
  ResetEvent(event);
  EXPECT_EQ(Probe(u"set Software\\Tavra\\W V 9"), 0u);
  ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  RegCloseKey(key);
  CloseHandle(event);
}

TEST_F(RegistryProcessTest, WatchFiresWhenTheKeyClosesOrTheThreadEnds) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE event = CreateEventW(&inherit, FALSE, FALSE, nullptr);
  std::u16string handle = Wide(std::to_string(reinterpret_cast<uintptr_t>(event)));
  EXPECT_EQ(Probe(u"watch-close Software\\Tavra\\C " + handle), 0u);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

  PROCESS_INFORMATION process = Start(kProbe32, u"watch-thread Software\\Tavra\\T " + handle);
  // The probe keeps running (and keeps its key open) after its thread ended.
  EXPECT_EQ(WaitForSingleObject(event, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_TIMEOUT);
  TerminateProcess(process.hProcess, 0);
  Finish(process);
  CloseHandle(event);
}

TEST_F(RegistryProcessTest, TreeSurvivesARestart) {
  EXPECT_EQ(Probe(u"set Software\\Tavra\\Kept A 1"), 0u);
  EXPECT_EQ(Probe(u"set Software\\Tavra\\Kept\\Deep B 2"), 0u);
  EXPECT_EQ(Probe(u"set Software\\Tavra\\Gone C 3"), 0u);
  EXPECT_EQ(Probe(u"delete-value Software\\Tavra\\Gone C"), 0u);
  Reboot(false);
  EXPECT_EQ(ReadDword(u"Software\\Tavra\\Kept", u"A"), 1u);
  EXPECT_EQ(ReadDword(u"Software\\Tavra\\Kept\\Deep", u"B"), 2u);
  EXPECT_EQ(ReadDword(u"Software\\Tavra\\Gone", u"C"), 0xFFFFFFFFu);
  // And once more, now from the snapshot plus a journal.
  EXPECT_EQ(Probe(u"set Software\\Tavra\\Kept A 5"), 0u);
  Reboot(true);
  EXPECT_EQ(ReadDword(u"Software\\Tavra\\Kept", u"A"), 5u);
  EXPECT_EQ(ReadDword(u"Software\\Tavra\\Kept\\Deep", u"B"), 2u);
}

// A writer keeps writing while the daemon is killed; after the next boot the
// counter holds the last acknowledged write (or the one in flight) and every
// acknowledged item is there.
TEST_F(RegistryProcessTest, KilledDaemonKeepsEveryAcknowledgedWrite) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavra\\Crash", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            0);
  std::atomic<DWORD> acknowledged{0};
  std::thread writer([&] {
    for (DWORD i = 1; i < 1000000; ++i) {
      std::u16string item = u"Item" + Wide(std::to_string(i));
      if (RegSetValueExW(key, item.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&i), 4) != 0 ||
          RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&i), 4) != 0)
        return;
      acknowledged.store(i);
    }
  });
  machine::WaitUntil([&] { return acknowledged.load() >= 200; });
  Reboot(true);
  writer.join();
  DWORD last = acknowledged.load();
  ASSERT_GE(last, 1u);
  DWORD counter = ReadDword(u"Software\\Tavra\\Crash", u"Counter");
  EXPECT_TRUE(counter == last || counter == last + 1) << counter << " after " << last;
  for (DWORD i = 1; i <= last; ++i) {
    std::u16string item = u"Item" + Wide(std::to_string(i));
    ASSERT_EQ(ReadDword(u"Software\\Tavra\\Crash", item.c_str()), i);
  }
}

}  // namespace
