#include "DisplayDriver.h"

#include "../Drivers/X11/X11Driver.h"
#include "Desktop.h"

namespace ui {

// The Null driver has no display: its surfaces are the picture.
void ShowWindowSurface(HWND hwnd) {
  if (TheDesktop().driver == "x11") x11::Show(hwnd);
}

}  // namespace ui
