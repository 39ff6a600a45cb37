#include "SetuporApp.h"

#include <commctrl.h>
#include <msi.h>
#include <shlobj.h>

#include "PackageState.h"
#include "ProgramRun.h"
#include "Report.h"
#include "SetupSwitches.h"

namespace {

using Setupor::Target;

constexpr DWORD kErrorSuccessRebootInitiated = 1641;

// Windows' installer results that report a runtime in place: installed with
// a restart pending, and another version already installed.
bool RuntimeInstalled(DWORD code) {
  return code == ERROR_SUCCESS || code == ERROR_SUCCESS_REBOOT_REQUIRED || code == ERROR_PRODUCT_VERSION;
}

// The installer's results of an installation that took place: done, done
// with a restart pending, done with a restart begun.
bool InstallerSucceeded(DWORD code) {
  return code == ERROR_SUCCESS || code == ERROR_SUCCESS_REBOOT_REQUIRED || code == kErrorSuccessRebootInitiated;
}

// Whether this 32-bit program runs on 64-bit Windows; the call's error when
// the system does not say.
DWORD RunsUnderWow64(bool &wow64) {
  using IsWow64ProcessCall = BOOL(WINAPI *)(HANDLE, PBOOL);
  auto call = reinterpret_cast<IsWow64ProcessCall>(GetProcAddress(GetModuleHandleW(u"kernel32"), "IsWow64Process"));
  wow64 = false;
  if (!call) return 0;
  BOOL answer = FALSE;
  if (!call(GetCurrentProcess(), &answer)) return GetLastError();
  wow64 = answer != FALSE;
  return 0;
}

}  // namespace

BOOL CSetupor::InitInstance() {
  // Every common control class (0xFF), as an installer's prompts may use.
  INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
  InitCommonControlsEx(&controls);
  CWinApp::InitInstance();
  m_msiArguments = Setupor::ReadMsiArgumentTemplate(m_lpCmdLine ? m_lpCmdLine : u"");
  if (DWORD error = RunsUnderWow64(m_is64BitWindows)) {
    m_exitCode = error;
    return FALSE;
  }
  // One run at a time: a second one (a double click twice over) changes
  // nothing and ends as the installer does while another installation runs.
  if (!m_guard.Take()) {
    Setupor::Report("Another installation is in progress (%d)\n", ERROR_INSTALL_ALREADY_RUNNING);
    m_exitCode = ERROR_INSTALL_ALREADY_RUNNING;
    return FALSE;
  }
  m_exitCode = Install();
  m_guard.Release();
  return FALSE;
}

DWORD CSetupor::Install() {
  // Uninstallers of old versions, when carried, run after the user agreed
  // (when the prompt's texts are carried) and the runtime libraries are in.
  const bool uninstallers = m_payload.Carries(u"EXE", u"UNINST");
  if (uninstallers && !UninstallAgreed()) return ERROR_INSTALL_USEREXIT;
  // A runtime installer or an uninstaller that failed stops the
  // installation; the temporary folder stays for a look at what it left.
  if (DWORD code = InstallRuntimeLibraries(); !RuntimeInstalled(code)) return code;
  if (DWORD code = uninstallers ? RunUninstallers() : 0) return code;
  // The database is extracted and checked before anything of the package
  // changes: a database the installer refuses leaves the machine as it was.
  std::u16string database;
  DWORD code = ExtractInstallerDatabase(database);
  if (code == 0 && (code = MsiVerifyPackageW(database.c_str())) != 0)
    Setupor::Report("The installer refuses the installation database (%d)\n", code);
  if (code == 0) {
    PlaceProductFile(u"ICO", u"PROD_DEF_FILE_ICO", u"Tavra Driver.ICO", u"\\Common Files\\Zarn\\Icons\\");
    PlaceProductFile(u"XML", u"PROD_DEF_FILE", u"Tavra Driver.XML", u"\\Common Files\\Zarn\\CustomDataHubkeep\\");
    if (Setupor::NeedsLegacyReset(Setupor::ReadInstalledVersion(m_is64BitWindows))) Setupor::ResetLegacyInstances();
    Setupor::DetachAllInstances();
    // Without a whole backup the installer must not run: it may rewrite the
    // driver key, and the settings would have no copy.
    if (!Setupor::SaveSettingsBackup()) {
      code = ERROR_INSTALL_FAILURE;
      Setupor::Report("The settings backup failed; nothing was installed (%d)\n", code);
    } else {
      code = RunInstallerDatabase(database);
      if (!InstallerSucceeded(code)) Setupor::Report("The installer failed (%d)\n", code);
    }
    Setupor::DeleteSettingsBackupWhenRestored();
  }
  m_payload.RemoveTemporaryFolder();
  return code;
}

int CSetupor::ExitInstance() {
  CWinApp::ExitInstance();
  return static_cast<int>(m_exitCode);
}

DWORD CSetupor::RunRuntimeInstaller(const WCHAR *name, const WCHAR *fileName) {
  std::u16string path;
  if (DWORD error = m_payload.Extract(u"EXE", name, fileName, Target::TemporaryFolder, path)) return error;
  return Setupor::RunTrustedAndWait(path, u"/install /quiet");
}

DWORD CSetupor::InstallRuntimeLibraries() {
  if (m_payload.Carries(u"EXE", u"VC2013_REDIST_32")) {
    DWORD code = RunRuntimeInstaller(u"VC2013_REDIST_32", u"vcredist_x86.exe");
    if (!RuntimeInstalled(code)) return code;
  }
  if (m_is64BitWindows && m_payload.Carries(u"EXE", u"VC2013_REDIST_64"))
    return RunRuntimeInstaller(u"VC2013_REDIST_64", u"vcredist_x64.exe");
  return 0;
}

bool CSetupor::UninstallAgreed() {
  const WCHAR *text = nullptr, *caption = nullptr;
  int textLength = LoadStringW(nullptr, 500, reinterpret_cast<LPWSTR>(&text), 0);
  int captionLength = LoadStringW(nullptr, 501, reinterpret_cast<LPWSTR>(&caption), 0);
  if (textLength <= 0 || captionLength <= 0) return true;
  // Table strings are not terminated in place.
  const std::u16string prompt(text, static_cast<size_t>(textLength)),
      title(caption, static_cast<size_t>(captionLength));
  return MessageBoxW(nullptr, prompt.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Each carried uninstaller runs with empty arguments; the last one's result
// decides.
DWORD CSetupor::RunUninstallers() {
  struct Uninstaller {
    const WCHAR *name, *fileName;
  };
  static constexpr Uninstaller kUninstallers[] = {{u"UNINST", u"vn_isu.exe"}, {u"UNINST2", u"vn_isu2.exe"}};
  DWORD code = 0;
  for (const Uninstaller &uninstaller : kUninstallers) {
    if (!m_payload.Carries(u"EXE", uninstaller.name)) continue;
    std::u16string path;
    if (DWORD error = m_payload.Extract(u"EXE", uninstaller.name, uninstaller.fileName, Target::TemporaryFolder, path))
      return error;
    code = Setupor::RunTrustedAndWait(path, u"");
  }
  return code;
}

// Extracted to the temporary folder, then copied into the program files
// folder's common files; a failure is printed and the run goes on.
void CSetupor::PlaceProductFile(const WCHAR *type, const WCHAR *name, const WCHAR *fileName,
                                const WCHAR *subfolder) {
  if (!m_payload.Carries(type, name)) return;
  std::u16string extracted;
  if (m_payload.Extract(type, name, fileName, Target::TemporaryFolder, extracted)) return;
  WCHAR programFiles[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableW(u"PROGRAMFILES", programFiles, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  const std::u16string folder = std::u16string(programFiles, length) + subfolder;
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  CopyFileW(extracted.c_str(), (folder + fileName).c_str(), FALSE);
}

DWORD CSetupor::ExtractInstallerDatabase(std::u16string &database) {
  const WCHAR *name = m_is64BitWindows ? u"MSI64" : u"MSI32";
  return m_payload.Extract(u"MSI", name, u"ZarnInstaller.msi", Target::InstallersFolder, database);
}

DWORD CSetupor::RunInstallerDatabase(const std::u16string &database) {
  if (m_msiArguments.empty()) return Setupor::RunAndWait(database, u"");
  return Setupor::RunTrustedAndWait(Setupor::SystemInstallerPath(),
                                    Setupor::ExpandMsiArguments(m_msiArguments, database));
}
