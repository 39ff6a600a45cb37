// What the class library keeps per thread: the message pumped last and the
// last mouse position, which decide whether a message starts an idle period.
#pragma once

#include <windows.h>

namespace mfc {

const MSG &CurrentMessage();
MSG &CurrentMessageSlot();
bool IsIdleMessage(const MSG &msg);

}  // namespace mfc
