// The machine's installer stand-in, at C:\Windows\system32\msiexec.exe:
// "/i <database>" reads the installation description from the database
// file and applies it, then exits with the description's code. Its own
// failures exit with the installer's codes: 1639 a command line it does
// not take, 1619 a database it cannot read, 1620 a description it refuses
// (nothing of it applied), 1603 a step that failed (the steps before it
// stay applied, as an installer without rollback leaves them). "/x" of a
// product answers 1605: the stand-in records no products it could remove.
// A "/l" log file gets one line per outcome.
#include <windows.h>

#include <corecrt_io.h>

#include <cstdio>
#include <string>
#include <vector>

#include <installer/ApplyDescription.h>
#include <installer/Database.h>
#include <installer/InstallDescription.h>
#include <installer/MsiexecCommandLine.h>

namespace {

void Log(const std::u16string &logFile, const std::string &line) {
  std::fprintf(stderr, "msiexec: %s\n", line.c_str());
  if (logFile.empty()) return;
  int descriptor = -1;
  if (_wsopen_s(&descriptor, logFile.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _SH_DENYNO,
                _S_IREAD | _S_IWRITE) != 0)
    return;
  std::string text = line + "\r\n";
  _write(descriptor, text.data(), static_cast<unsigned>(text.size()));
  _close(descriptor);
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  std::vector<std::u16string> arguments(argv + 1, argv + argc);
  std::string reason;
  auto command = installer::ParseMsiexecCommandLine(arguments, reason);
  if (!command) {
    Log({}, "command line refused: " + reason);
    return ERROR_INVALID_COMMAND_LINE;
  }
  if (command->action == installer::MsiexecCommand::Action::Uninstall) {
    Log(command->logFile, "no such product to remove");
    return ERROR_UNKNOWN_PRODUCT;
  }
  std::vector<uint8_t> bytes;
  if (!installer::ReadDatabase(command->target, bytes)) {
    Log(command->logFile, "the database cannot be read");
    return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  }
  auto description = installer::ParseInstallDescription(bytes.data(), bytes.size(), reason);
  if (!description) {
    Log(command->logFile, "the database is refused: " + reason);
    return ERROR_INSTALL_PACKAGE_INVALID;
  }
  std::string failure;
  if (installer::ApplyInstallDescription(*description, failure) != ERROR_SUCCESS) {
    Log(command->logFile, "installation failed: " + failure);
    return ERROR_INSTALL_FAILURE;
  }
  Log(command->logFile, "installed, exit code " + std::to_string(description->exitCode));
  return static_cast<int>(description->exitCode);
}
