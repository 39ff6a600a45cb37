// What this process knows of its machine and of itself: the machine's
// configuration (machine.json), and the program's own file.
#pragma once

#include <optional>
#include <string>

#include <machine/MachineConfig.h>

namespace win32 {

// Read once; the defaults when the process is not in a machine or the file
// cannot be read (with a trace line).
const machine::MachineConfig &MachineSettings();

// The program file's Windows path, "C:\..."; nullopt for a program outside
// drive_c (a test process that joined a machine).
const std::optional<std::u16string> &ProgramPath();

// The Windows path of a host file under the machine's drive_c.
std::optional<std::u16string> WindowsPathOfHostFile(const std::string &hostPath);

}  // namespace win32
