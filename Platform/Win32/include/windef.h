// The basic types of windows and drawing: geometry, message parameters and
// the USER and GDI handle types. Handles are opaque values, as on Windows.
#pragma once

#include <winnt.h>

// WPARAM is unsigned and LPARAM and LRESULT are signed, all of pointer width, so either can carry
// a pointer; the MAKEWPARAM family below packs two 16-bit halves into them.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef DWORD COLORREF, *LPCOLORREF;

// Every GDI and USER handle type is the same HANDLE, so the compiler does not stop an HBRUSH from
// being passed where an HFONT is expected.
typedef HANDLE HDC, HGDIOBJ, HBRUSH, HPEN, HFONT, HBITMAP, HRGN, HPALETTE, HICON, HCURSOR, HMENU, HMONITOR;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT *LPCRECT;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct tagPOINTS {
  SHORT x;
  SHORT y;
} POINTS;

static_assert(sizeof(RECT) == 16 && sizeof(POINT) == 8 && sizeof(SIZE) == 8 && sizeof(POINTS) == 4);

// Red goes in the low byte, green in the next and blue in the third, with the top byte zero; each
// argument is cut to a byte first, e.g. RGB(0x12, 0x34, 0x56) is 0x00563412.
#define RGB(r, g, b) \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(static_cast<WORD>(rgb) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// The DWORD cast keeps a high word of 0x8000 or more from sign-extending into the pointer-wide
// value.
#define MAKEWPARAM(lo, hi) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
#define MAKELPARAM(lo, hi) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
#define MAKELRESULT(lo, hi) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(lo, hi))))
