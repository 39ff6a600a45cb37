// A file type's "open" command in the registry, as an installer registers
// it: HKEY_CLASSES_ROOT\<extension> names the ProgID, whose
// shell\open\command is the command line ("%1" the file). For tests of the
// shell's launch of documents; from the test process joined to a machine.
#pragma once

#include <string>

namespace machine {

// False when a key or value could not be written.
bool RegisterOpenCommand(const std::u16string &extension, const std::u16string &progId,
                         const std::u16string &command);

}  // namespace machine
