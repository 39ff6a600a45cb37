// A machine whose daemon loads StreamingDriver.so (from beside emhostd) for
// the Tavras a test plugs, with the control filter client installed; helpers
// that find, open and query the driver's control filter and read the
// daemon's kernel.
#pragma once

#include <windows.h>

#include <ks.h>

#include <string>
#include <vector>

#include "ProgramFixture.h"

class ControlFilterFixture : public ProgramFixture {
 protected:
  static constexpr const char16_t *kClient = u"C:\\Tools\\ControlFilterClient.exe";

  void SetUp() override;

  // The topology interfaces whose reference string is the package GUID.
  std::vector<std::u16string> ControlFilters();
  // Plugs a Tavra and returns its control filter's path (the one that was
  // not there before).
  std::u16string PlugAndFind(uint32_t port);

  static HANDLE Open(const std::u16string &path);
  static bool ComponentId(HANDLE filter, KSCOMPONENTID &id);
  // Reads the device's versions, which needs a started device: 0 or the
  // error (ERROR_GEN_FAILURE once the device has gone).
  static DWORD Versions(HANDLE filter);
  static bool Enable(HANDLE filter, const GUID &set, ULONG id, HANDLE event, KSEVENTDATA &data,
                     DWORD dataLength = sizeof(KSEVENTDATA));
  // The published form: the enable's KSEVENTDATA, by its address.
  static bool Disable(HANDLE filter, KSEVENTDATA &data);

  // Starts the client: "MODE ARGUMENTS".
  PROCESS_INFORMATION StartClient(const std::u16string &arguments);

  // The driver's streaming objects in the kernel's pool (its tag "PcNw"):
  // each open control filter instance is one, so a change counts opens.
  long OpenInstances();
  bool OpenInstancesAre(long count);
  // Every Tavra gone, the driver unloaded, no pool left and no verifier
  // report (the IRP check runs as each device object is deleted).
  bool KernelIdleAndClean();
};
