// The Null driver's test hook: read-back, PNG files and input injection.
#include <ui/NullDriver.h>

#include "../../src/Input.h"
#include "../../src/User.h"
#include "Surface.h"

#include <cairo.h>

#include <string>

namespace ui::null {

// Copies under user.lock, so the window's surface cannot be resized or freed during the copy.
// Returns false for an unknown handle, a window without a surface, or a null out. The surface has
// no row padding, so width*height units cover it exactly.
bool ReadPixels(HWND topLevel, Pixels *out) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Find(topLevel);
  if (!window || !window->surface || !out) return false;
  Surface &surface = *window->surface;
  out->width = surface.Width();
  out->height = surface.Height();
  out->rgb.assign(surface.Pixels(), surface.Pixels() + static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
  for (uint32_t &pixel : out->rgb) pixel &= 0xFFFFFF;  // cairo's drawing sets the unused byte
  return true;
}

// Encodes the copy, not the live surface, so the window lock is not held while writing the file. A
// zero-sized window or a null path gives false.
bool WritePng(HWND topLevel, const char *path) {
  Pixels pixels;
  if (!path || !ReadPixels(topLevel, &pixels) || pixels.width == 0 || pixels.height == 0) return false;
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, pixels.width);
  // The packed rows only fit if cairo's RGB24 stride for this width is exactly 4 bytes per pixel;
  // otherwise the call refuses.
  if (stride != pixels.width * 4) return false;
  cairo_surface_t *image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pixels.rgb.data()),
                                                               CAIRO_FORMAT_RGB24, pixels.width, pixels.height, stride);
  bool written = cairo_surface_write_to_png(image, path) == CAIRO_STATUS_SUCCESS;
  // The surface wraps data it does not own, so destroying it leaves pixels.rgb to the vector.
  cairo_surface_destroy(image);
  return written;
}

void MouseMove(POINT screen, DWORD time) { InjectMouseMove(screen, time); }
void MouseButton(BYTE button, bool down, POINT screen, DWORD time) { InjectMouseButton(button, down, screen, time); }
void MouseWheel(POINT screen, int delta, bool horizontal, DWORD time) {
  InjectMouseWheel(screen, delta, horizontal, time);
}
void Key(BYTE virtualKey, bool down, DWORD time) { InjectKey(virtualKey, down, time); }
void Text(const WCHAR *text, DWORD time) {
  // Sends one InjectCharacter per UTF-16 unit, so a surrogate pair arrives as two. A null text
  // sends nothing.
  for (const WCHAR *p = text; p && *p; ++p) InjectCharacter(*p, time);
}

// Builds a one-line summary of a thread's message queue under user.lock. From the QueueState
// flags, only QS_PAINT is reported.
std::string DescribeQueue(DWORD threadId) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  auto found = user.queues.find(threadId);
  if (found == user.queues.end()) return "thread " + std::to_string(threadId) + ": no queue";
  const Queue &queue = *found->second;
  UINT state = QueueState(user, queue);
  return "thread " + std::to_string(threadId) + ": " + std::to_string(queue.posted.size()) + " posted, " +
         std::to_string(queue.input.size()) + " input, " + std::to_string(queue.sent.size()) + " sent waiting, " +
         std::to_string(queue.timers.size()) + " timers, quit " + (queue.quit ? "posted" : "not posted") +
         ", paint " + ((state & QS_PAINT) ? "due" : "not due") + ", " +
         (queue.handling ? "answering a sent message" : "not answering a sent message");
}

}  // namespace ui::null
