// The desktop of the machine: its size, work area, DPI and font from
// machine.json, system metrics and colours, and the handle values of the
// objects USER and GDI hand out (all within 32 bits, as Windows' are).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace ui {

struct Desktop {
  std::string driver;  // "null" or "x11"
  std::string x11Display;
  LONG width;
  LONG height;
  UINT dpi;
  LONG taskbarHeight;
  std::u16string fontFamily;
  UINT fontPoints;
};

// The machine's desktop, read once per process.
const Desktop &TheDesktop();

// GetSystemMetrics at the machine's DPI.
int Metric(int index);
RECT WorkArea();

namespace handles {
// The kind lives in the top byte, the index or id below it.
constexpr uintptr_t kKindMask = 0xFF000000;
constexpr uintptr_t kDc = 0x01000000;
constexpr uintptr_t kBrush = 0x02000000;
constexpr uintptr_t kStockObject = 0x03000000;
constexpr uintptr_t kSysColorBrush = 0x04000000;
constexpr uintptr_t kSystemCursor = 0x05000000;
constexpr uintptr_t kResourceCursor = 0x06000000;
constexpr uintptr_t kSystemIcon = 0x07000000;
constexpr uintptr_t kResourceIcon = 0x08000000;

inline uintptr_t Kind(HANDLE handle) { return reinterpret_cast<uintptr_t>(handle) & kKindMask; }
inline uintptr_t Index(HANDLE handle) { return reinterpret_cast<uintptr_t>(handle) & ~kKindMask; }
inline HANDLE Make(uintptr_t kind, uintptr_t index) { return reinterpret_cast<HANDLE>(kind | index); }
}  // namespace handles

}  // namespace ui
