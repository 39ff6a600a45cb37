// emhost's `tavra PORT ...` commands: script a plugged Tavra and read what
// it saw, over the Machine API.
#pragma once

#include <machine/Machine.h>

namespace machine {

// argv[first] is the port; 0 done, 1 refused or failed (with a message),
// 2 not a tavra command line (the caller prints the usage).
int RunTavraCommand(Machine &machine, int first, int argc, char **argv);
// The operands of "tavra" for the usage text (lines starting with "|" go on
// with the line above).
extern const char kTavraUsage[];

}  // namespace machine
