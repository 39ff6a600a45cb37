// Window classes: lookup by name (without case) or atom. Lock held.
#pragma once

#include "User.h"

namespace ui {

std::shared_ptr<WindowClass> FindClass(User &user, LPCWSTR name);

}  // namespace ui
