/*
 * Tracks the windows each process reports: a map from handle to state, a z-order list with the top
 * window first, and the foreground handle. Update and Remove keep the list and map in step, and
 * the lookups walk the list so the topmost match wins.
 */
#include "WindowRegistry.h"

#include <algorithm>

namespace machine {

namespace {

// Class names compare as Windows compares them: without case. ASCII and
// Latin-1 letters fold; others compare as they are.
char16_t Fold(char16_t c) {
  // Subtracting 0x20 maps a..z to A..Z and the Latin-1 small letters from 0xE0 to 0xFE onto their
  // capitals; 0xF7 is skipped.
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  return c;
}

bool SameWithoutCase(const std::u16string &a, const std::u16string &b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

}  // namespace

bool WindowRegistry::BelongsTo(uint64_t hwnd, uint32_t processId) {
  // A handle belongs to a process when it fits 32 bits, its bits from 10 up equal the low 22 bits
  // of the process id and its low 10 bits are not zero: process 5 owns 0x1401 to 0x17FF.
  return hwnd != 0 && hwnd >> 32 == 0 && (hwnd >> 10) == (processId & 0x3FFFFF) && (hwnd & 0x3FF) != 0;
}

bool WindowRegistry::Update(const WindowState &state, uint32_t changes) {
  if (!BelongsTo(state.hwnd, state.processId)) return false;
  bool added = windows_.insert_or_assign(state.hwnd, state).second;
  // A window seen for the first time goes to the top of the z-order.
  if (added || (changes & kWindowRaised)) Raise(state.hwnd);
  if (changes & kWindowActivated) foreground_ = state.hwnd;
  return true;
}

void WindowRegistry::Raise(uint64_t hwnd) {
  std::erase(order_, hwnd);
  order_.insert(order_.begin(), hwnd);
}

bool WindowRegistry::Remove(uint32_t processId, uint64_t hwnd) {
  // Fails for a handle that another process would own or that is not registered.
  if (!BelongsTo(hwnd, processId) || windows_.erase(hwnd) == 0) return false;
  std::erase(order_, hwnd);
  if (foreground_ == hwnd) foreground_ = 0;
  return true;
}

std::vector<uint64_t> WindowRegistry::RemoveProcess(uint32_t processId) {
  std::vector<uint64_t> gone;
  for (const auto &[hwnd, state] : windows_)
    if (state.processId == processId) gone.push_back(hwnd);
  // Handles are collected first because Remove erases from the map being walked.
  for (uint64_t hwnd : gone) Remove(processId, hwnd);
  return gone;
}

const WindowState *WindowRegistry::Find(uint64_t hwnd) const {
  auto found = windows_.find(hwnd);
  return found == windows_.end() ? nullptr : &found->second;
}

uint64_t WindowRegistry::FindByName(const std::optional<std::u16string> &className,
                                    const std::optional<std::u16string> &title) const {
  for (uint64_t hwnd : order_) {
    // Every handle in order_ has a map entry, as Update and Remove change both together.
    const WindowState &state = windows_.at(hwnd);
    if (className && !SameWithoutCase(*className, state.className)) continue;
    if (title && *title != state.title) continue;
    return hwnd;
  }
  return 0;
}

uint64_t WindowRegistry::At(int32_t x, int32_t y) const {
  for (uint64_t hwnd : order_) {
    const WindowState &state = windows_.at(hwnd);
    // Right and bottom edges are exclusive; only the visible flag is tested.
    if ((state.flags & kWindowVisible) && x >= state.left && x < state.right && y >= state.top && y < state.bottom)
      return hwnd;
  }
  return 0;
}

WindowEntry WindowRegistry::EntryOf(const WindowState &state) const {
  WindowEntry entry{};
  entry.hwnd = state.hwnd;
  entry.owner = state.owner;
  entry.lastActivePopup = state.lastActivePopup;
  entry.processId = state.processId;
  entry.threadId = state.threadId;
  entry.left = state.left;
  entry.top = state.top;
  entry.right = state.right;
  entry.bottom = state.bottom;
  entry.flags = state.flags | (state.hwnd == foreground_ ? kWindowForeground : 0);
  // z is the position in order_, 0 for the top window.
  entry.z = static_cast<uint32_t>(std::find(order_.begin(), order_.end(), state.hwnd) - order_.begin());
  CopyCut(entry.className, state.className);
  CopyCut(entry.title, state.title);
  entry.style = state.style;
  entry.exStyle = state.exStyle;
  entry.id = state.id;
  return entry;
}

std::optional<WindowEntry> WindowRegistry::Entry(uint64_t hwnd) const {
  const WindowState *state = Find(hwnd);
  if (!state) return std::nullopt;
  return EntryOf(*state);
}

std::vector<WindowEntry> WindowRegistry::List() const {
  std::vector<WindowEntry> out;
  for (uint64_t hwnd : order_) out.push_back(EntryOf(windows_.at(hwnd)));
  return out;
}

}  // namespace machine
