// The account this process runs as, from the variable the daemon gives
// every program of the machine (machine::kAccountVariable); a process
// outside a machine, or one without the variable, is the interactive user.
#pragma once

#include <machine/Tokens.h>

namespace win32 {

machine::MachineUser ProcessAccount();

}  // namespace win32
