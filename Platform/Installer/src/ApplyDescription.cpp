/*
 * Applies a parsed description's entries one after another and stops at the first one that returns
 * a nonzero Win32 error, naming that step and its path in `failure`. Apply sends each entry, by
 * its step, to one of four handlers: a whole-file writer, a registry value setter, a recursive key
 * deleter or a service controller. Files go to a ".partial" sibling that is then renamed over the
 * target. Registry work goes through HKEY_LOCAL_MACHINE in the entry's 32- or 64-bit view. Service
 * work opens the service control manager afresh for each entry, and a stop or start polls the
 * service's state until it matches or the bound runs out.
 */
#include <installer/ApplyDescription.h>

#include <corecrt_io.h>

#include <cerrno>
#include <chrono>

namespace installer {
namespace {

// How long WaitForState polls before it gives up with ERROR_TIMEOUT, which fails the stop or start
// step.
constexpr auto kServiceStateBound = std::chrono::seconds(30);

// Keeps the failure line in ASCII: each unit below 0x80 is kept and every other unit becomes '?',
// so "Prøbe" reads "Pr?be".
std::string Narrow(const std::u16string &text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

DWORD CreateFolders(const std::u16string &filePath) {
  // "C:\" + components: every folder above the file, outermost first.
  for (size_t at = filePath.find(u'\\', 3); at != std::u16string::npos; at = filePath.find(u'\\', at + 1)) {
    std::u16string folder = filePath.substr(0, at);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
  }
  return ERROR_SUCCESS;
}

// Written beside the target and renamed over it, as an installer replaces a
// program that may still be running (a service that has reported STOPPED
// can still be ending): the old file stays whole for whoever has it open.
DWORD WriteWholeFile(const std::u16string &path, const std::vector<uint8_t> &data) {
  // The folders must exist before the partial file can be opened beside the target.
  if (DWORD error = CreateFolders(path)) return error;
  const std::u16string partial = path + u".partial";
  int descriptor = -1;
  // The runtime reports in errno, as on Windows.
  if (errno_t error = _wsopen_s(&descriptor, partial.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                                _SH_DENYWR, _S_IREAD | _S_IWRITE))
    return error == EACCES ? ERROR_ACCESS_DENIED : error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_WRITE_FAULT;
  size_t written = 0;
  // _write may take fewer bytes than asked, so the loop runs until all are written. A zero or
  // negative result deletes the partial file, so no half-written copy remains. Empty data skips
  // the loop and leaves an empty file.
  while (written < data.size()) {
    int n = _write(descriptor, data.data() + written, static_cast<unsigned>(data.size() - written));
    if (n <= 0) {
      _close(descriptor);
      DeleteFileW(partial.c_str());
      return ERROR_WRITE_FAULT;
    }
    written += static_cast<size_t>(n);
  }
  // The target changes only at the rename, and MOVEFILE_REPLACE_EXISTING lets that rename replace
  // an existing file. On any failure the partial file is removed and the target keeps its old
  // contents.
  if (_close(descriptor) != 0 || !MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(partial.c_str());
    return ERROR_WRITE_FAULT;
  }
  return ERROR_SUCCESS;
}

// Any value other than 64 selects the 32-bit view; Check lets only 32 or 64 reach this point.
REGSAM ViewFlag(uint32_t view) { return view == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

DWORD SetValue(const InstallEntry &entry) {
  HKEY key;
  // RegCreateKeyExW opens the key, or creates it along with any missing parents, in the chosen
  // view.
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.path.c_str(), 0, nullptr, 0,
                                   KEY_SET_VALUE | ViewFlag(entry.view), nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  // An empty name sets the key's default value. The data is stored byte for byte, so a string
  // value's terminator has to be part of the data.
  status = RegSetValueExW(key, entry.name.empty() ? nullptr : entry.name.c_str(), 0, entry.number,
                          entry.data.data(), static_cast<DWORD>(entry.data.size()));
  RegCloseKey(key);
  return static_cast<DWORD>(status);
}

// Deletes a key below `parent` with everything under it.
DWORD DeleteTree(HKEY parent, const std::u16string &path, REGSAM view) {
  HKEY key;
  LSTATUS status = RegOpenKeyExW(parent, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | view, &key);
  // A key that is already gone counts as deleted.
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  WCHAR name[256];
  while (true) {
    DWORD length = 256;
    // Index 0 is read every time because deleting a child shifts the rest down. The loop ends when
    // enumeration fails, and only ERROR_NO_MORE_ITEMS means every child is gone. The 256-unit
    // buffer fits a 255-unit name plus its terminator.
    status = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) break;
    if (DWORD error = DeleteTree(key, name, view)) {
      RegCloseKey(key);
      return error;
    }
  }
  RegCloseKey(key);
  if (status != ERROR_NO_MORE_ITEMS) return static_cast<DWORD>(status);
  // The key itself is deleted in the same view, and only after it has no subkeys left.
  return static_cast<DWORD>(RegDeleteKeyExW(parent, path.c_str(), view, 0));
}

// Checks the state before the deadline, so a match on the last poll still succeeds. Polls every 10
// ms, and returns the query's own error if the status can no longer be read.
DWORD WaitForState(SC_HANDLE service, DWORD state) {
  auto deadline = std::chrono::steady_clock::now() + kServiceStateBound;
  SERVICE_STATUS status{};
  while (QueryServiceStatus(service, &status)) {
    if (status.dwCurrentState == state) return ERROR_SUCCESS;
    if (std::chrono::steady_clock::now() > deadline) return ERROR_TIMEOUT;
    Sleep(10);
  }
  return GetLastError();
}

DWORD ControlOneService(const InstallEntry &entry) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return GetLastError();
  DWORD error = ERROR_SUCCESS;
  // An existing service counts as created; its configuration is left as it is. The service is
  // registered with its name as its display name and `name` as its image path.
  if (entry.step == InstallStep::CreateService) {
    SC_HANDLE service =
        CreateServiceW(manager, entry.path.c_str(), entry.path.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                       entry.number, SERVICE_ERROR_NORMAL, entry.name.c_str(), nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    if (service)
      CloseServiceHandle(service);
    else if (GetLastError() != ERROR_SERVICE_EXISTS)
      error = GetLastError();
  } else if (SC_HANDLE service = OpenServiceW(manager, entry.path.c_str(), SERVICE_ALL_ACCESS)) {
    if (entry.step == InstallStep::StopService) {
      SERVICE_STATUS status;
      // A service that is not running is already stopped, but the code still waits for it to
      // report SERVICE_STOPPED. In the same way, a service that is already running still waits for
      // SERVICE_RUNNING.
      if (ControlService(service, SERVICE_CONTROL_STOP, &status) || GetLastError() == ERROR_SERVICE_NOT_ACTIVE)
        error = WaitForState(service, SERVICE_STOPPED);
      else
        error = GetLastError();
    } else {
      if (StartServiceW(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING)
        error = WaitForState(service, SERVICE_RUNNING);
      else
        error = GetLastError();
    }
    CloseServiceHandle(service);
  } else if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST || entry.step == InstallStep::StartService) {
    error = GetLastError();
  }
  CloseServiceHandle(manager);
  return error;
}

DWORD Apply(const InstallEntry &entry) {
  switch (entry.step) {
    case InstallStep::CopyFile:
      return WriteWholeFile(entry.path, entry.data);
    case InstallStep::SetValue:
      return SetValue(entry);
    case InstallStep::DeleteKey:
      return DeleteTree(HKEY_LOCAL_MACHINE, entry.path, ViewFlag(entry.view));
    case InstallStep::CreateService:
    case InstallStep::StopService:
    case InstallStep::StartService:
      return ControlOneService(entry);
  }
  // Reached only for step values outside the enum.
  return ERROR_INVALID_PARAMETER;
}

// Words that begin the failure line, as in "copying C:\x.bin failed (5)".
const char *StepName(InstallStep step) {
  switch (step) {
    case InstallStep::CopyFile: return "copying";
    case InstallStep::SetValue: return "setting a value in";
    case InstallStep::DeleteKey: return "deleting";
    case InstallStep::CreateService: return "creating the service";
    case InstallStep::StopService: return "stopping the service";
    case InstallStep::StartService: return "starting the service";
  }
  return "applying";
}

}  // namespace

DWORD ApplyInstallDescription(const InstallDescription &description, std::string &failure) {
  // Entries applied before the failing one stay applied. `failure` is written only when a step
  // fails.
  for (const InstallEntry &entry : description.entries) {
    if (DWORD error = Apply(entry)) {
      failure = std::string(StepName(entry.step)) + " " + Narrow(entry.path) + " failed (" + std::to_string(error) + ")";
      return error;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace installer
