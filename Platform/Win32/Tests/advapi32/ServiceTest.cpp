// The service control manager as a program sees it: the database's calls
// and refusals, and a real service process (ServiceProbe) started,
// controlled, stopped, deleted while running, and started at boot; and the
// event log that services report to. The cases hold on Windows too, for an
// elevated test and the same probe (the log read through the machine).
#include <windows.h>

#include <machine/MachineTest.h>
#include <machine/Text.h>
#include <machine/WaitUntil.h>
#include <win32/machine.h>

#include <string>

namespace {

// The folder name has spaces, so every image path built from it must be quoted to start; the
// unquoted-path test depends on those spaces.
constexpr const char16_t *kProbePath = u"C:\\Program Files\\Probe Service\\ServiceProbe.exe";
constexpr const char16_t *kName = u"TavraProbeService";

class ServiceTest : public machine::MachineTest {
 protected:
  // The probe is installed before the manager is opened; full access is needed because the tests
  // create, configure and delete services. An early return after a fatal base failure leaves
  // manager_ null.
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("ServiceProbe", kProbePath);
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  // The boot test closes manager_ itself and sets it to null, so this check keeps it from being
  // closed twice.
  void TearDown() override {
    if (manager_) CloseServiceHandle(manager_);
    MachineTest::TearDown();
  }

  // The probe installed under kName with its path quoted and `arguments`.
  SC_HANDLE Create(const std::u16string &arguments = u"", DWORD start = SERVICE_DEMAND_START) {
    // For example, arguments "hold" give "\"C:\\Program Files\\Probe Service\\ServiceProbe.exe\"
    // hold"; empty arguments add no trailing space, so ImagePath then equals the quoted path
    // alone, as the first test checks.
    std::u16string image = u"\"" + std::u16string(kProbePath) + u"\"" + (arguments.empty() ? u"" : u" " + arguments);
    // Returns nullptr on failure and leaves GetLastError for the caller, which is how a second
    // Create under kName reports ERROR_SERVICE_EXISTS.
    return CreateServiceW(manager_, kName, u"Probe Service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                          SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // A failed query records a test failure but still returns the zeroed status, whose state 0
  // matches no state a wait asks for.
  static SERVICE_STATUS Status(SC_HANDLE service) {
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status));
    return status;
  }
  // Polls through machine::WaitUntil; false means the state was not reached within its bound.
  static bool WaitForState(SC_HANDLE service, DWORD state) {
    return machine::WaitUntil([&] { return Status(service).dwCurrentState == state; });
  }
  // A text value, or "<none>".
  static std::u16string Text(const std::u16string &path, const char16_t *value) {
    HKEY key = nullptr;
    // The buffer is zeroed and size stops two bytes short, so even a full read ends in a null
    // character.
    WCHAR text[4096] = {};
    DWORD size = sizeof(text) - 2;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return u"<none>";
    LONG read = RegQueryValueExW(key, value, nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size);
    RegCloseKey(key);
    return read == 0 ? text : u"<none>";
  }
  // The probe's log, one "control:eventType:hex;" entry per control its handler received.
  static std::u16string Controls() { return Text(u"Software\\ServiceProbe", u"Controls"); }
  static std::u16string ServiceValue(const char16_t *value) {
    return Text(std::u16string(u"SYSTEM\\CurrentControlSet\\Services\\") + kName, value);
  }

  SC_HANDLE manager_ = nullptr;
};

TEST_F(ServiceTest, TheDatabaseKeepsServicesInTheRegistry) {
  // A remote machine name is refused as if no server answered.
  EXPECT_EQ(OpenSCManagerW(u"OtherMachine", nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  // The named active database is the same one manager_ opened, but with connect rights only.
  SC_HANDLE active = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
  ASSERT_NE(active, nullptr);
  // Connecting alone does not allow a creation.
  EXPECT_EQ(CreateServiceW(active, u"Other", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"C:\\x.exe", nullptr, nullptr, nullptr,
                           nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(active);

  SC_HANDLE service = Create();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
  // The name is new, but the display name matches "Probe Service" except for case, so it is
  // refused as a duplicate.
  EXPECT_EQ(CreateServiceW(manager_, u"AnotherProbe", u"probe service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"C:\\x.exe", nullptr, nullptr, nullptr,
                           nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DUPLICATE_SERVICE_NAME));
  EXPECT_EQ(OpenServiceW(manager_, u"NoSuchService", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

  WCHAR description[] = u"Probes the service manager.";
  SERVICE_DESCRIPTIONW info{description};
  EXPECT_TRUE(ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &info));
  // Configuration is written through to the service's registry values at once.
  EXPECT_EQ(ServiceValue(u"Description"), description);
  EXPECT_EQ(ServiceValue(u"DisplayName"), u"Probe Service");
  // Create passes no account, so the service runs as LocalSystem.
  EXPECT_EQ(ServiceValue(u"ObjectName"), u"LocalSystem");
  // The quotes are stored as part of the path.
  EXPECT_EQ(ServiceValue(u"ImagePath"), u"\"" + std::u16string(kProbePath) + u"\"");

  SERVICE_STATUS status = Status(service);
  EXPECT_EQ(status.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  // A stopped service cannot be stopped.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));

  // Rights are those the handle was opened with; the name is not case-sensitive.
  SC_HANDLE query = OpenServiceW(manager_, u"tavraprobeservice", SERVICE_QUERY_STATUS);
  ASSERT_NE(query, nullptr);
  // The handle was opened for SERVICE_QUERY_STATUS only.
  EXPECT_FALSE(StartServiceW(query, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteService(query));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Deleted once the last handle is closed.
  EXPECT_TRUE(DeleteService(service));
  EXPECT_FALSE(DeleteService(service));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_TRUE(CloseServiceHandle(service));
  // After `service` is closed, `query` still holds the service open, so its key stays until
  // `query` is closed on the next line.
  EXPECT_NE(ServiceValue(u"ImagePath"), u"<none>");
  EXPECT_TRUE(CloseServiceHandle(query));
  EXPECT_EQ(ServiceValue(u"ImagePath"), u"<none>");
  EXPECT_EQ(OpenServiceW(manager_, kName, SERVICE_QUERY_STATUS), nullptr);
  // Closing a null handle fails instead of being ignored.
  EXPECT_FALSE(CloseServiceHandle(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ServiceTest, AServiceRunsTakesControlsAndStops) {
  SC_HANDLE service = Create();
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  // The first start is in progress, so a second is refused.
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  // Exactly the controls the probe reported with SERVICE_RUNNING.
  EXPECT_EQ(Status(service).dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SESSIONCHANGE));

  SERVICE_STATUS status{};
  // 128 lies in the user-defined control range; the probe logs it and answers, and the status
  // comes back filled.
  EXPECT_TRUE(ControlService(service, 128, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  // INTERROGATE also reaches the handler, which is why "4:0:" appears in the log below.
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
  // PAUSE is not among the accepted controls, so it never reaches the probe and is not logged.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  // Device events and session changes come from the system, not from
  // ControlService.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_DEVICEEVENT, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The first DWORD, 8, is the size the probe reads, so it dumps all eight bytes as hex; 0x8000 is
  // logged in decimal as 32768.
  const std::vector<uint8_t> broadcast = {8, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(machine().ControlService(kName, SERVICE_CONTROL_DEVICEEVENT, 0x8000, broadcast).error, 0u);
  // No data is passed, so the probe logs nothing after the second colon.
  EXPECT_EQ(machine().ControlService(kName, SERVICE_CONTROL_SESSIONCHANGE, 5).error, 0u);
  // Trace: user control 128, interrogate 4, device event 11 with its eight bytes, session change
  // 14 with event type 5, in the order sent.
  EXPECT_EQ(Controls(), u"128:0:;4:0:;11:32768:0800000005000000;14:5:;");
  // A logon and any other session change reach every running service that
  // accepts them, with the session's WTSSESSION_NOTIFICATION.
  EXPECT_EQ(machine().SendSessionChange(5, 3), 1u);
  EXPECT_EQ(machine().SendSessionChange(8, 3), 1u);
  // Session changes arrive asynchronously, so the log is polled instead of read once.
  EXPECT_TRUE(machine::WaitUntil([&] {
    return Controls() == u"128:0:;4:0:;11:32768:0800000005000000;14:5:;14:5:0800000003000000;14:8:0800000003000000;";
  })) << machine::ToUtf8(Controls());

  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  // Either state is possible because the handler reports STOP_PENDING and ServiceMain then reports
  // STOPPED on its own thread.
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING || status.dwCurrentState == SERVICE_STOPPED);
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  // A stopped service no longer receives session changes.
  EXPECT_EQ(machine().SendSessionChange(5, 3), 0u);
  // The dispatcher returned TRUE: the probe exits 0.
  ASSERT_TRUE(machine::WaitUntil([&] {
    // The process list includes exited processes, so the wait lasts until none of the probe's is
    // still running.
    for (const auto &process : machine().Processes())
      if (process.commandLine.find(u"ServiceProbe") != std::u16string::npos && process.running) return false;
    return true;
  }));
  for (const auto &process : machine().Processes()) {
    if (process.commandLine.find(u"ServiceProbe") != std::u16string::npos) {
      // Each probe process started in this test must have returned 0 from wmain.
      EXPECT_EQ(process.exitCode, 0u);
    }
  }
  // And it starts again.
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  // A stop sent through the machine rather than through an SCM handle.
  EXPECT_EQ(machine().ControlService(kName, SERVICE_CONTROL_STOP).error, 0u);
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  CloseServiceHandle(service);
}

TEST_F(ServiceTest, APendingServiceRefusesControls) {
  // With "hold" the probe stays START_PENDING until ServiceProbeGo is set.
  SC_HANDLE service = Create(u"hold");
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  // Manual-reset and named, so it is the same event whether the test or the probe creates it
  // first.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, u"ServiceProbeGo");
  SERVICE_STATUS status{};
  // Even while refusing, the call fills in status with the pending state.
  EXPECT_FALSE(ControlService(service, 128, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
  SetEvent(go);
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  EXPECT_TRUE(ControlService(service, 128, &status));
  // Deleting a running service marks it; it goes once stopped and closed.
  EXPECT_TRUE(DeleteService(service));
  // The marked service keeps its name taken until it is gone.
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  EXPECT_TRUE(CloseServiceHandle(service));
  // Stopped and with its last handle closed, the service is now deleted.
  EXPECT_EQ(OpenServiceW(manager_, kName, SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  CloseHandle(go);
}

TEST_F(ServiceTest, TheDispatcherConnectsOnlyInAServiceProcess) {
  // Started directly, not by the manager, so the dispatcher cannot connect and wmain returns its
  // error as the exit code.
  std::u16string line = u"\"" + std::u16string(kProbePath) + u"\"";
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &process));
  // The wait is bounded so that a probe that never exits fails the test instead of hanging it.
  ASSERT_EQ(WaitForSingleObject(process.hProcess, machine::kWaitBoundMs), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// An unquoted image path with spaces is not searched for a program.
TEST_F(ServiceTest, AnUnquotedImagePathWithSpacesDoesNotStart) {
  // Unlike Create, the path is passed unquoted; creation still succeeds, and only the start fails.
  SC_HANDLE service =
      CreateServiceW(manager_, kName, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                     SERVICE_ERROR_NORMAL, kProbePath, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(Status(service).dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  CloseServiceHandle(service);
}

TEST_F(ServiceTest, AnAutomaticServiceStartsAtBoot) {
  // Registered through the machine with SERVICE_AUTO_START, so only the boot starts it.
  ASSERT_EQ(machine().CreateService(kName, u"\"" + std::u16string(kProbePath) + u"\"", SERVICE_AUTO_START), 0u);
  // Closed before the machine stops and set to null so that TearDown skips it.
  CloseServiceHandle(manager_);
  manager_ = nullptr;
  ASSERT_TRUE(machine().Stop());
  TavraDetachMachine();
  std::string error;
  // The new machine boots from the same root and is owned by this test, which stops it at the end.
  auto rebooted = machine::Machine::Boot(root(), machine::Machine::Lifetime::OwnedByCaller, &error);
  ASSERT_NE(rebooted, nullptr) << error;
  EXPECT_TRUE(machine::WaitUntil([&] {
    auto status = rebooted->QueryService(kName);
    return status && status->state == SERVICE_RUNNING;
  }));
  auto services = rebooted->Services();
  // The probe is the only service on the rebooted machine.
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].name, kName);
  EXPECT_EQ(services[0].startType, static_cast<uint32_t>(SERVICE_AUTO_START));
  // A nonzero process ID shows that the service runs in a process of its own.
  EXPECT_NE(services[0].status.processId, 0u);
  EXPECT_EQ(rebooted->ControlService(kName, SERVICE_CONTROL_STOP).error, 0u);
  EXPECT_TRUE(machine::WaitUntil([&] { return rebooted->QueryService(kName)->state == SERVICE_STOPPED; }));
  EXPECT_TRUE(rebooted->Stop());
}

// Each report is one record; texts are kept as they stand, never formatted.
TEST_F(ServiceTest, ReportsBecomeEventLogRecords) {
  EXPECT_EQ(RegisterEventSourceW(u"OtherMachine", u"Probe Source"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  HANDLE source = RegisterEventSourceW(nullptr, u"Probe Source");
  ASSERT_NE(source, nullptr);
  // The "%s", "%n" and tab must come back unchanged.
  LPCWSTR texts[] = {u"C:\\Path with %s and %n\tand a tab", u"second line"};
  EXPECT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, texts, nullptr));
  // An error with category 3, event ID 7 and both strings.
  EXPECT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 3, 7, nullptr, 2, 0, texts, nullptr));
  // 3 combines the error (1) and warning (2) type bits, which is refused.
  EXPECT_FALSE(ReportEventW(source, 3, 0, 0, nullptr, 1, 0, texts, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(DeregisterEventSource(source));
  // A deregistered handle cannot report.
  EXPECT_FALSE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, texts, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Only the two accepted reports became records; the refused ones added none.
  auto records = machine().EventLog();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_GT(records[0].time, 0);
  EXPECT_EQ(records[0].source, u"Probe Source");
  // 4 is EVENTLOG_INFORMATION_TYPE and 1 is EVENTLOG_ERROR_TYPE.
  EXPECT_EQ(records[0].type, 4u);
  EXPECT_EQ(records[0].text, texts[0]);
  EXPECT_EQ(records[1].type, 1u);
  EXPECT_EQ(records[1].category, 3u);
  EXPECT_EQ(records[1].eventId, 7u);
  // A record's strings are joined with "\n".
  EXPECT_EQ(records[1].text, std::u16string(texts[0]) + u"\n" + texts[1]);
}

}  // namespace
