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
 public:
  // Where InstallService puts the device monitor service and its broker.
  static constexpr const char16_t *kServiceFolder = u"C:\\Program Files (x86)\\Zarn\\Tavra";
  static constexpr const char16_t *kBroker = u"C:\\Program Files (x86)\\Zarn\\Tavra\\Brokerd.exe";
  static constexpr const char16_t *kServiceName = u"TavraPlugwatch";

 protected:
  static constexpr const char16_t *kClient = u"C:\\Tools\\ControlFilterClient.exe";

  void SetUp() override;

  // The device monitor service as an installation leaves it: Plugwatch.exe
  // in kServiceFolder, the command-line probe in the broker's place
  // (trusted), the package's registration for kServiceFolder (the package's
  // own table, candidate lists included), and the service registered to
  // start on demand.
  void InstallService();
  // The package INF (bin/Tavra.inf) copied to `infPath`, and the candidate
  // lists naming it, as the installation step leaves them: each id a value
  // name of RebinderCandidates or DriverNotBoundCandidates (32-bit view),
  // its value the INF path.
  void InstallPackageInf(const std::u16string &infPath, const std::vector<std::u16string> &replaceIds = {},
                         const std::vector<std::u16string> &notBoundIds = {});
  // One candidate list's value: the id naming the INF.
  static void ListCandidate(const char16_t *listKey, const std::u16string &id, const std::u16string &infPath);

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

  // The audio-stack harness (Platform/KsHarness), installed by
  // InstallHarness; StartHarness runs it with the options and every
  // interface path of the machine as its candidates.
  static constexpr const char16_t *kHarness = u"C:\\Tools\\KsHarness.exe";
  void InstallHarness();
  PROCESS_INFORMATION StartHarness(const std::u16string &options);
  // A recorder of "Zarn Tavra Stereo In 1-2" (C:\in.raw, report C:\in.txt)
  // and a player of a ramp on "Zarn Tavra Stereo Out 1-2" (report
  // C:\out.txt); `format` is their --pcm and frame options.
  PROCESS_INFORMATION StartRecorder(const std::u16string &format, int frames);
  PROCESS_INFORMATION StartPlayer(const std::u16string &format, int frames);
  // After an unplug under a player and a recorder: both end with 7 and each
  // report names the removal, STATUS_DEVICE_NOT_CONNECTED for the frames the
  // pin held, or STATUS_CANCELLED where the kernel-streaming layer still
  // queued them.
  void ExpectStreamsEndedByRemoval(PROCESS_INFORMATION &player, PROCESS_INFORMATION &recorder);

  // The driver's streaming objects in the kernel's pool (its tag "PcNw"):
  // each open control filter instance is one, so a change counts opens.
  long OpenInstances();
  bool OpenInstancesAre(long count);
  // Every Tavra gone, the driver unloaded, no pool left and no verifier
  // report (the IRP check runs as each device object is deleted).
  bool KernelIdleAndClean();
};
