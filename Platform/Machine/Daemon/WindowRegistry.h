// The machine's top-level windows: every process's, with their z-order
// across processes and the foreground window. The service keeps it on the
// loop thread; a process may enter and change only its own windows, whose
// handles carry its process id (the USER core's numbering).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <machine/WindowMessages.h>

namespace machine {

struct WindowState {
  uint64_t hwnd = 0;
  uint64_t owner = 0;
  uint64_t lastActivePopup = 0;
  uint32_t processId = 0;
  uint32_t threadId = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint32_t flags = 0;  // kWindowVisible, kWindowIconic, kWindowDisabled, kWindowMaximized
  uint32_t style = 0, exStyle = 0;
  uint64_t id = 0;
  std::u16string className;
  std::u16string title;
};

class WindowRegistry {
 public:
  // Whether a handle is one the USER core of that process gives out.
  static bool BelongsTo(uint64_t hwnd, uint32_t processId);

  // Enters or changes a window; a new window and a raised one go to the top.
  // False when the window is not the process's.
  bool Update(const WindowState &state, uint32_t changes);
  bool Remove(uint32_t processId, uint64_t hwnd);
  // A dead process's windows go; returns them.
  std::vector<uint64_t> RemoveProcess(uint32_t processId);

  const WindowState *Find(uint64_t hwnd) const;
  // The first window in z-order whose class (without case) and title match
  // those given; 0 when none does.
  uint64_t FindByName(const std::optional<std::u16string> &className, const std::optional<std::u16string> &title) const;
  // The visible window on top at a screen point, 0 for none.
  uint64_t At(int32_t x, int32_t y) const;
  uint64_t foreground() const { return foreground_; }
  std::optional<WindowEntry> Entry(uint64_t hwnd) const;
  // Top first.
  std::vector<WindowEntry> List() const;
  size_t size() const { return windows_.size(); }

 private:
  WindowEntry EntryOf(const WindowState &state) const;
  void Raise(uint64_t hwnd);

  std::map<uint64_t, WindowState> windows_;
  std::vector<uint64_t> order_;  // top first
  uint64_t foreground_ = 0;
};

}  // namespace machine
