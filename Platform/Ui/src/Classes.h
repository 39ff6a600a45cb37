// Window classes: lookup by name (without case) or atom. Lock held.
#pragma once

#include "User.h"

namespace ui {

std::shared_ptr<WindowClass> FindClass(User &user, LPCWSTR name);
// A class name in upper case, as names compare: ASCII and Latin-1 letters
// fold (as the machine's window registry folds them).
std::u16string Folded(LPCWSTR name);

}  // namespace ui
