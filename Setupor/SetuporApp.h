// The setup bootstrapper: an application without a window whose
// InitInstance installs the package and returns FALSE, so the program ends
// with the sequence. Its exit code is the code of the step that stopped the
// run (a runtime installer or an uninstaller; 1602, "user exit", for a
// declined uninstall prompt), else the installer database run's code (3010,
// "installed, restart required", passed through), so an outside harness that
// reads it sees a failure as one. A second run while one runs ends at once
// with 1618 (ERROR_INSTALL_ALREADY_RUNNING), changing nothing; a database
// the installer would refuse (MsiVerifyPackageW) ends the run with the
// installer's code before anything of the package changes.
#pragma once

#include <afxwin.h>

#include <string>

#include "InstallGuard.h"
#include "Payload.h"

class CSetupor : public CWinApp {
 public:
  BOOL InitInstance() override;
  int ExitInstance() override;

 private:
  // The user's yes to the uninstall prompt (strings 500 and 501); true
  // when the prompt is not carried.
  bool UninstallAgreed();
  DWORD RunUninstallers();
  DWORD InstallRuntimeLibraries();
  DWORD RunRuntimeInstaller(const WCHAR *name, const WCHAR *fileName);
  void PlaceProductFile(const WCHAR *type, const WCHAR *name, const WCHAR *fileName, const WCHAR *subfolder);
  DWORD ExtractInstallerDatabase(std::u16string &database);
  DWORD RunInstallerDatabase(const std::u16string &database);
  // Everything after the guard was taken; the run's exit code.
  DWORD Install();

  Setupor::InstallGuard m_guard;
  bool m_is64BitWindows = false;
  std::u16string m_msiArguments;  // the installer's argument template; empty: open through the shell
  Setupor::Payload m_payload;     // holds the run's temporary folder
  DWORD m_exitCode = 0;
};
