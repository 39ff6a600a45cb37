// A machine with the probe programs installed, and helpers that start them
// from this test process (joined to the machine) and collect their exit codes.
#pragma once

#include <windows.h>

#include <machine/MachineTest.h>

#include <string>

class ProgramFixture : public machine::MachineTest {
 protected:
  static constexpr const char16_t *kProbe = u"C:\\Tools\\MachineProbe.exe";

  void SetUp() override;

  // Starts the probe with the given arguments; handles are inherited.
  PROCESS_INFORMATION StartProbe(const std::u16string &arguments);
  PROCESS_INFORMATION Start(const std::u16string &commandLine);
  // Waits (bounded) for the process, closes its handles, returns its code.
  DWORD Finish(PROCESS_INFORMATION &process);
};

std::u16string HandleText(HANDLE handle);
// A host file's whole text ("" when it cannot be read), such as a file a
// program wrote under the machine's drive_c.
std::string ReadHostFile(const std::string &path);
