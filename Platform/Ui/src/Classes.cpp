// Window classes of this process: names compared without case, the
// built-in "STATIC" and "msctls_progress32", and the class data
// SetClassLong changes.
#include "Classes.h"

#include <commctrl.h>

#include "Desktop.h"
#include "ProgressBar.h"

#include <cstring>

namespace ui {

// Subtracts 0x20 from a to z and from Latin-1 0xE0 to 0xFE except 0xF7, keeping every other unit:
// "msctls_progress32" becomes "MSCTLS_PROGRESS32" and 0xE9 becomes 0xC9. The name must be non-null
// and zero-terminated; the result is the key of user.classes.
std::u16string Folded(LPCWSTR name) {
  std::u16string out;
  for (const WCHAR *p = name; *p; ++p) {
    bool lower = (*p >= u'a' && *p <= u'z') || (*p >= 0xE0 && *p <= 0xFE && *p != 0xF7);
    out.push_back(lower ? static_cast<WCHAR>(*p - 0x20) : *p);
  }
  return out;
}

namespace {

// Each built-in class gets the next atom, no class extra bytes and the same system cursor, and is
// stored under its folded name like any registered class.
void RegisterSystemClass(User &user, LPCWSTR name, WNDPROC proc, int windowExtra) {
  auto windowClass = std::make_shared<WindowClass>();
  windowClass->name = name;
  windowClass->atom = user.nextAtom++;
  windowClass->proc = proc;
  windowClass->windowExtra = windowExtra;
  windowClass->cursor = handles::Make(handles::kSystemCursor, 32512);
  user.classes[Folded(name)] = windowClass;
}

// Runs on every lookup, and an empty map is its only sign that the built-ins are missing, so they
// take the first atoms; if every class has been unregistered, they return with new atoms on the
// next lookup.
void RegisterSystemClasses(User &user) {
  if (!user.classes.empty()) return;
  RegisterSystemClass(user, u"Static", DefWindowProcW, 0);
  RegisterSystemClass(user, PROGRESS_CLASSW, ProgressBarProc, kProgressBarExtra);
}

}  // namespace

// Callers hold user.lock. A MAKEINTATOM name is matched by scanning every class for its atom; a
// string is matched by its folded key, so "static" finds the built-in "Static".
std::shared_ptr<WindowClass> FindClass(User &user, LPCWSTR name) {
  RegisterSystemClasses(user);
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto &[key, windowClass] : user.classes)
      if (windowClass->atom == atom) return windowClass;
    return nullptr;
  }
  auto found = user.classes.find(Folded(name));
  return found == user.classes.end() ? nullptr : found->second;
}

}  // namespace ui

using namespace ui;

// Besides a null or mis-sized struct, rejects an atom or an empty string as the class name, and
// negative extra sizes. The duplicate check and the insert run under one hold of the lock, and
// because the check folds case, "STATIC" clashes with the built-in.
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      !*wc->lpszClassName || wc->cbClsExtra < 0 || wc->cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  if (FindClass(user, wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto windowClass = std::make_shared<WindowClass>();
  windowClass->name = wc->lpszClassName;
  windowClass->atom = user.nextAtom++;
  windowClass->style = wc->style;
  windowClass->proc = wc->lpfnWndProc;
  windowClass->classExtra = wc->cbClsExtra;
  windowClass->windowExtra = wc->cbWndExtra;
  windowClass->instance = wc->hInstance;
  windowClass->icon = wc->hIcon;
  windowClass->smallIcon = wc->hIconSm;
  windowClass->cursor = wc->hCursor;
  windowClass->background = wc->hbrBackground;
  // These zero-filled class extra bytes are what nonnegative indices of the Get/SetClassLong calls
  // address.
  windowClass->extra.resize(static_cast<size_t>(wc->cbClsExtra));
  user.classes[Folded(wc->lpszClassName)] = windowClass;
  return windowClass->atom;
}

ATOM WINAPI RegisterClassW(const WNDCLASSW *wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Fills the extended struct with no small icon, so both calls share one validation and duplicate
  // check.
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,         wc->lpfnWndProc,  wc->cbClsExtra,
                 wc->cbWndExtra,      wc->hInstance,     wc->hIcon,        wc->hCursor,
                 wc->hbrBackground,   wc->lpszMenuName,  wc->lpszClassName, nullptr};
  return RegisterClassExW(&ex);
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  std::shared_ptr<WindowClass> windowClass = FindClass(user, className);
  if (!windowClass) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // A class stays registered while any window of the process holds the same shared class object.
  for (auto &[hwnd, window] : user.windows) {
    if (window->windowClass == windowClass) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  }
  // Erased by value, since the map key is the folded name and not the pointer.
  std::erase_if(user.classes, [&](const auto &entry) { return entry.second == windowClass; });
  return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE, LPCWSTR className, LPWNDCLASSEXW wc) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  std::shared_ptr<WindowClass> found = FindClass(user, className);
  if (!found || !wc) {
    SetLastError(found ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc = WNDCLASSEXW{sizeof(WNDCLASSEXW), found->style,    found->proc,          found->classExtra,
                    found->windowExtra,  found->instance, found->icon,          found->cursor,
                    found->background,   nullptr,         found->name.c_str(),  found->smallIcon};
  // The atom doubles as the nonzero success value; lpszClassName points into the registered
  // class's own name, and lpszMenuName is always null.
  return found->atom;
}

ULONG_PTR WINAPI GetClassLongPtrW(HWND hwnd, int index) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window) return 0;
  WindowClass &c = *window->windowClass;
  // The GCL and GCLP indices are negative and pick a class field; any other index goes to
  // ReadExtra as a byte offset into the class extra bytes, for a pointer-sized value. A window
  // Lookup does not find answers 0.
  switch (index) {
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(c.smallIcon);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_STYLE: return c.style;
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.windowExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.classExtra);
    case GCW_ATOM: return c.atom;
    default: return static_cast<ULONG_PTR>(ReadExtra(c.extra, index, sizeof(LONG_PTR)));
  }
}

ULONG_PTR WINAPI SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  if (!window) return 0;
  WindowClass &c = *window->windowClass;
  // Reads the old field as ULONG_PTR before overwriting it, so each case returns the previous
  // value; the change is made to the shared class, so every window of that class sees it.
  auto swap = [&](auto &field, auto next) {
    ULONG_PTR previous = (ULONG_PTR)(field);
    field = next;
    return previous;
  };
  HANDLE handle = reinterpret_cast<HANDLE>(value);
  switch (index) {
    case GCLP_HBRBACKGROUND: return swap(c.background, handle);
    case GCLP_HCURSOR: return swap(c.cursor, handle);
    case GCLP_HICON: return swap(c.icon, handle);
    case GCLP_HICONSM: return swap(c.smallIcon, handle);
    case GCLP_WNDPROC: return swap(c.proc, reinterpret_cast<WNDPROC>(value));
    case GCL_STYLE: return swap(c.style, static_cast<UINT>(value));
    default: return static_cast<ULONG_PTR>(SwapExtra(c.extra, index, sizeof(LONG_PTR), value));
  }
}

// As with the window's, the 32-bit calls take 4 of the class's extra bytes.
DWORD WINAPI GetClassLongW(HWND hwnd, int index) {
  // Negative indices reuse the pointer-sized call and keep its low 32 bits; nonnegative ones read
  // 4 bytes at that offset.
  if (index < 0) return static_cast<DWORD>(GetClassLongPtrW(hwnd, index));
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  return window ? static_cast<DWORD>(ReadExtra(window->windowClass->extra, index, sizeof(LONG))) : 0;
}

DWORD WINAPI SetClassLongW(HWND hwnd, int index, LONG value) {
  if (index < 0)
    return static_cast<DWORD>(SetClassLongPtrW(hwnd, index, static_cast<LONG_PTR>(static_cast<DWORD>(value))));
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Lookup(hwnd);
  return window ? static_cast<DWORD>(SwapExtra(window->windowClass->extra, index, sizeof(LONG), value)) : 0;
}

int WINAPI GetClassNameW(HWND hwnd, LPWSTR name, int size) {
  User &user = Users();
  std::lock_guard<std::mutex> held(user.lock);
  Window *window = user.Find(hwnd);
  if (!window || !name || size <= 0) {
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Copies at most size - 1 units and then terminates: with size 4 and the class "Static", the
  // buffer holds "Sta" and 3 is returned.
  size_t copied = window->windowClass->name.copy(name, static_cast<size_t>(size - 1));
  name[copied] = 0;
  return static_cast<int>(copied);
}
