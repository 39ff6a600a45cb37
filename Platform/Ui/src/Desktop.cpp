// System metrics, colours, parameters, cursors and icons.
#include "Desktop.h"

#include "User.h"

#include <platform/Display.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace ui {
namespace {

// Widens each byte to one UTF-16 unit with no UTF-8 decoding, so only ASCII text comes through as
// written.
std::u16string Widen(const char *text) {
  std::u16string out;
  for (const char *p = text; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

// Windows 10's default colours, COLOR_SCROLLBAR to COLOR_MENUBAR.
constexpr COLORREF kSysColors[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};
// The table has 31 entries. Indexes from 0 to kSysColorCount - 1 are valid for GetSysColor and
// GetSysColorBrush; any other index gives 0 or null.
constexpr int kSysColorCount = sizeof(kSysColors) / sizeof(kSysColors[0]);

constexpr WORD kSystemCursors[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                   32644, 32645, 32646, 32648, 32649, 32650, 32651};
constexpr WORD kSystemIcons[] = {32512, 32513, 32514, 32515, 32516, 32517, 32518};

// Cursors and icons loaded from a module's resources: the handle's index
// is the position in this list, the same resource always gives the same handle.
struct LoadedImage {
  HMODULE module;
  HRSRC resource;
};
std::mutex g_imagesLock;
// Guarded by g_imagesLock. It only grows, since entries are never removed, so an index handed out
// stays valid for the life of the process.
std::vector<LoadedImage> g_images;

// The group resource type is tried first, then the single one. A known module and resource pair
// returns its existing handle. A new pair is appended, and its index is its position plus one, so
// index 0 is never handed out: the first image gets 1 and the second gets 2.
HANDLE LoadResourceImage(HINSTANCE instance, LPCWSTR name, LPCWSTR groupType, LPCWSTR singleType, uintptr_t kind) {
  HRSRC resource = FindResourceW(instance, name, groupType);
  if (!resource) resource = FindResourceW(instance, name, singleType);
  if (!resource) return nullptr;
  std::lock_guard<std::mutex> held(g_imagesLock);
  for (size_t i = 0; i < g_images.size(); ++i)
    if (g_images[i].module == instance && g_images[i].resource == resource) return handles::Make(kind, i + 1);
  g_images.push_back(LoadedImage{instance, resource});
  return handles::Make(kind, g_images.size());
}

template <size_t N>
bool Known(const WORD (&ids)[N], LPCWSTR name) {
  // Only integer ids (IS_INTRESOURCE) can match; a string name never names a system image.
  return IS_INTRESOURCE(name) && std::find(std::begin(ids), std::end(ids), static_cast<WORD>(reinterpret_cast<uintptr_t>(name))) != std::end(ids);
}

}  // namespace

const Desktop &TheDesktop() {
  // Built once, on the first call, under C++'s thread-safe static initialisation; every later call
  // returns the same object.
  static const Desktop desktop = [] {
    platform::DisplaySettings settings = platform::MachineDisplay();
    Desktop out{settings.driver,
                settings.x11Display,
                static_cast<LONG>(settings.width),
                static_cast<LONG>(settings.height),
                settings.dpi,
                static_cast<LONG>(settings.taskbarHeight),
                Widen(settings.fontFamily),
                settings.fontPoints};
    // An x11 driver without a display, or any name other than null and x11, falls back to the null
    // driver with a trace. After this, driver is always one of the two.
    if (out.driver == "x11" && out.x11Display.empty()) {
      Trace("display", "the x11 driver needs \"x11Display\"; the Null driver draws");
      out.driver = "null";
    } else if (out.driver != "null" && out.driver != "x11") {
      Trace("display", ("there is no display driver \"" + out.driver + "\"; the Null driver draws").c_str());
      out.driver = "null";
    }
    return out;
  }();
  return desktop;
}

RECT WorkArea() {
  const Desktop &desktop = TheDesktop();
  // The taskbar is taken off the bottom: a 1920x1080 desktop with a 40-pixel taskbar gives {0, 0,
  // 1920, 1040}.
  return RECT{0, 0, desktop.width, desktop.height - desktop.taskbarHeight};
}

int Metric(int index) {
  const Desktop &desktop = TheDesktop();
  // Scales a 96-DPI size to the desktop's DPI, rounding to nearest by adding 48, half of 96. At
  // 144 DPI, 17 gives (2448 + 48) / 96 = 26.
  auto scaled = [&](int value) { return static_cast<int>((static_cast<int64_t>(value) * desktop.dpi + 48) / 96); };
  RECT work = WorkArea();
  switch (index) {
    case SM_XVIRTUALSCREEN:  // the one screen is the primary one, at the origin
    case SM_YVIRTUALSCREEN:
      return 0;
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
      return desktop.width;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
      return desktop.height;
    case SM_CXFULLSCREEN:
      return work.right - work.left;
    case SM_CYFULLSCREEN:
      // The full-screen client height is the work area's height less one caption.
      return work.bottom - work.top - Metric(SM_CYCAPTION);
    case SM_CXMAXIMIZED:
      // A maximized window overhangs the work area by its sizing frame and padded border on each
      // side. At 96 DPI, a 1920-wide work area gives 1920 + 2 * (4 + 4) = 1936.
      return work.right - work.left + 2 * (Metric(SM_CXSIZEFRAME) + Metric(SM_CXPADDEDBORDER));
    case SM_CYMAXIMIZED:
      return work.bottom - work.top + 2 * (Metric(SM_CYSIZEFRAME) + Metric(SM_CXPADDEDBORDER));
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return scaled(17);
    case SM_CYCAPTION:
    case SM_CYSMCAPTION:
      return scaled(23);
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
      return scaled(3);
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME:
    case SM_CXPADDEDBORDER:
      return scaled(4);
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return scaled(32);
    case SM_CXSMICON:
    case SM_CYSMICON:
      return scaled(16);
    case SM_CYMENU:
      return scaled(20);
    case SM_CXSIZE:
    case SM_CYSIZE:
      return scaled(36);
    case SM_CXMIN:
      return scaled(136);
    case SM_CYMIN:
      return scaled(39);
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_MOUSEPRESENT:
    case SM_CMONITORS:
      return 1;
    case SM_CMOUSEBUTTONS:
      return 3;
    default:
      // Indexes not listed above return 0.
      return 0;
  }
}

}  // namespace ui

using namespace ui;

int WINAPI GetSystemMetrics(int index) { return Metric(index); }

DWORD WINAPI GetSysColor(int index) { return index >= 0 && index < kSysColorCount ? kSysColors[index] : 0; }

HBRUSH WINAPI GetSysColorBrush(int index) {
  if (index < 0 || index >= kSysColorCount) return nullptr;
  // The colour index is kept as the handle's index, and BrushColor reads it back to find the
  // colour.
  return handles::Make(handles::kSysColorBrush, static_cast<uintptr_t>(index));
}

BOOL WINAPI SystemParametersInfoW(UINT action, UINT, PVOID value, UINT) {
  // A null output pointer fails before the action is looked at.
  if (!value) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Desktop &desktop = TheDesktop();
  switch (action) {
    case SPI_GETWORKAREA:
      *static_cast<RECT *>(value) = WorkArea();
      return TRUE;
    case SPI_GETICONTITLELOGFONT: {
      LOGFONTW font{};
      // A negative height asks for the character height in pixels: points * dpi / 72, rounded by
      // adding 36. For example, 9 points at 96 DPI gives (864 + 36) / 72 = 12, so the height is
      // -12.
      font.lfHeight = -static_cast<LONG>((static_cast<int64_t>(desktop.fontPoints) * desktop.dpi + 36) / 72);
      font.lfWeight = FW_NORMAL;
      font.lfCharSet = DEFAULT_CHARSET;
      // At most LF_FACESIZE - 1 units are copied into the zeroed struct, so the name always stays
      // terminated.
      desktop.fontFamily.copy(font.lfFaceName, LF_FACESIZE - 1);
      *static_cast<LOGFONTW *>(value) = font;
      return TRUE;
    }
    default:
      Trace("SystemParametersInfoW", "this action is not implemented");
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return FALSE;
  }
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (!instance) {
    // With no module, only the built-in ids are known, and the id itself becomes the handle's
    // index.
    if (Known(kSystemCursors, name))
      return handles::Make(handles::kSystemCursor, reinterpret_cast<uintptr_t>(name));
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return LoadResourceImage(instance, name, RT_GROUP_CURSOR, RT_CURSOR, handles::kResourceCursor);
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (!instance) {
    if (Known(kSystemIcons, name)) return handles::Make(handles::kSystemIcon, reinterpret_cast<uintptr_t>(name));
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return LoadResourceImage(instance, name, RT_GROUP_ICON, RT_ICON, handles::kResourceIcon);
}

// Loaded cursors and icons are shared, as LoadCursor's and LoadIcon's are on Windows.
BOOL WINAPI DestroyIcon(HICON) { return TRUE; }
BOOL WINAPI DestroyCursor(HCURSOR) { return TRUE; }

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  HCURSOR previous = user.currentCursor;
  user.currentCursor = cursor;
  return previous;
}

HCURSOR WINAPI GetCursor() {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  return user.currentCursor;
}

int WINAPI ShowCursor(BOOL show) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  // An unbounded counter: each call moves it by one and returns the new value, which may go below
  // zero.
  return show ? ++user.cursorCount : --user.cursorCount;
}

BOOL WINAPI SetCursorPos(int x, int y) {
  const Desktop &desktop = TheDesktop();
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  // The position is clamped into the screen: x = -5 becomes 0, and x = 5000 on a 1920-wide desktop
  // becomes 1919.
  user.cursor = POINT{std::clamp<LONG>(x, 0, desktop.width - 1), std::clamp<LONG>(y, 0, desktop.height - 1)};
  return TRUE;
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  *point = user.cursor;
  return TRUE;
}

// Fixed at 500 milliseconds, whatever the settings.
UINT WINAPI GetDoubleClickTime() { return 500; }
