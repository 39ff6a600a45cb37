/*
 * Opens a drawing target for a window's client area. The manager's lock is taken before the lookup
 * and moved into the result, so it stays held until the caller drops the canvas; on a nullopt
 * return it is released with the local. The root's surface pixels and size are recorded, along
 * with the client area's offset inside that surface.
 */
#include "WindowCanvas.h"

#include "../Drivers/Null/Surface.h"
#include "Geometry.h"
#include "User.h"

namespace ui {

std::optional<WindowCanvas> OpenWindowCanvas(HWND hwnd) {
  User &user = Users();
  WindowCanvas canvas;
  canvas.held = std::unique_lock<std::mutex>(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window) return std::nullopt;
  Window *root = user.Root(window);
  RECT client = ClientScreenRect(user, window);
  canvas.clientWidth = client.right - client.left;
  canvas.clientHeight = client.bottom - client.top;
  if (!root || !root->surface) return canvas;
  RECT rootRect = WindowScreenRect(user, root);
  canvas.root = root->handle;
  canvas.pixels = root->surface->Pixels();
  canvas.width = root->surface->Width();
  canvas.height = root->surface->Height();
  canvas.origin = POINT{client.left - rootRect.left, client.top - rootRect.top};
  return canvas;
}

}  // namespace ui
