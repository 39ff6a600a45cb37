// Hands a top-level window's surface to the machine daemon, so that tools
// can photograph the window without this process's help. A surface is
// handed over once per memory file: at the window's entry and after each
// resize, which makes a new file.
#include "MachineWindows.h"

#include <fcntl.h>
#include <unistd.h>

#include <machine/SurfaceMessages.h>
#include <platform/MachineCall.h>

#include "../Drivers/Null/Surface.h"

namespace ui {

void ShareSurface(HWND hwnd) {
  machine::ShareSurfaceRequest body{};
  body.header = machine::HeaderFor<machine::ShareSurfaceRequest>(machine::Op::ShareSurface);
  int fd;
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    Window *window = user.Find(hwnd);
    if (!window || !window->surface || window->surface->Shared()) return;
    // A copy of the descriptor: a resize on another thread may close the
    // surface's own while the request is on its way.
    fd = fcntl(window->surface->MemoryFile(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    window->surface->MarkShared();
    body.hwnd = reinterpret_cast<uintptr_t>(hwnd);
    body.width = static_cast<uint32_t>(window->surface->Width());
    body.height = static_cast<uint32_t>(window->surface->Height());
  }
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  platform::CallMachine(&body, sizeof(body), reply, &error, nullptr, fd);
  close(fd);
}

}  // namespace ui
