// The OpenGL part of GDI: pixel formats of windows, WGL contexts and the
// WGL extensions the renderers ask for. Apart from wingdi.h because only
// libUi.so implements it (WGL over GLX on the machine's X display; under the
// Null driver there is no OpenGL and ChoosePixelFormat answers 0).
#pragma once

#include <windef.h>
#include <wingdi.h>

// Declares the OpenGL side of GDI: the pixel-format descriptor and its flags, the
// WGL_ARB_pixel_format attribute names and values, the context handle, the extension
// function-pointer types and the C entry points. In WGL's usual order a caller fills a
// PIXELFORMATDESCRIPTOR, gets a format index from ChoosePixelFormat or wglChoosePixelFormatARB,
// fixes it with SetPixelFormat, then creates a context and binds it with wglMakeCurrent. Extension
// functions come from wglGetProcAddress as a PROC and are cast to the PFN types below.
typedef struct tagPIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR, *PPIXELFORMATDESCRIPTOR, *LPPIXELFORMATDESCRIPTOR;

// The layout must match the Windows one byte for byte: the three header fields take 8 bytes, the
// twenty BYTE fields 20 and the three masks 12, so 40 with no padding.
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

#define PFD_TYPE_RGBA 0
#define PFD_TYPE_COLORINDEX 1
#define PFD_MAIN_PLANE 0

#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_STEREO 0x00000002
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_DRAW_TO_BITMAP 0x00000008
#define PFD_SUPPORT_GDI 0x00000010
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_GENERIC_FORMAT 0x00000040
#define PFD_NEED_PALETTE 0x00000080
#define PFD_SWAP_EXCHANGE 0x00000200
#define PFD_SWAP_COPY 0x00000400
#define PFD_GENERIC_ACCELERATED 0x00001000
#define PFD_SUPPORT_COMPOSITION 0x00008000
#define PFD_DOUBLEBUFFER_DONTCARE 0x40000000

#define WGL_SWAP_MAIN_PLANE 0x00000001

// WGL_ARB_pixel_format.
#define WGL_NUMBER_PIXEL_FORMATS_ARB 0x2000
#define WGL_DRAW_TO_WINDOW_ARB 0x2001
#define WGL_ACCELERATION_ARB 0x2003
#define WGL_SWAP_METHOD_ARB 0x2007
#define WGL_SUPPORT_OPENGL_ARB 0x2010
#define WGL_DOUBLE_BUFFER_ARB 0x2011
#define WGL_PIXEL_TYPE_ARB 0x2013
#define WGL_COLOR_BITS_ARB 0x2014
#define WGL_ALPHA_BITS_ARB 0x201B
#define WGL_DEPTH_BITS_ARB 0x2022
#define WGL_STENCIL_BITS_ARB 0x2023
// These three are the values WGL_ACCELERATION_ARB takes; the swap methods and WGL_TYPE_RGBA_ARB
// below are likewise values, not attribute names.
#define WGL_NO_ACCELERATION_ARB 0x2025
#define WGL_GENERIC_ACCELERATION_ARB 0x2026
#define WGL_FULL_ACCELERATION_ARB 0x2027
#define WGL_SWAP_EXCHANGE_ARB 0x2028
#define WGL_SWAP_COPY_ARB 0x2029
#define WGL_SWAP_UNDEFINED_ARB 0x202A
#define WGL_TYPE_RGBA_ARB 0x202B

typedef HANDLE HGLRC;

typedef int(WINAPI *PROC)();
typedef const char *(WINAPI *PFNWGLGETEXTENSIONSSTRINGARBPROC)(HDC dc);
// intAttributes is a zero-terminated list of name/value pairs, such as {WGL_SUPPORT_OPENGL_ARB, 1,
// WGL_COLOR_BITS_ARB, 32, 0}; up to maxFormats matching indices land in formats, and their count
// in numFormats.
typedef BOOL(WINAPI *PFNWGLCHOOSEPIXELFORMATARBPROC)(HDC dc, const int *intAttributes, const FLOAT *floatAttributes,
                                                     UINT maxFormats, int *formats, UINT *numFormats);

extern "C" {
WINGDIAPI int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR *descriptor);
WINGDIAPI BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR *descriptor);
WINGDIAPI int WINAPI GetPixelFormat(HDC dc);
WINGDIAPI int WINAPI DescribePixelFormat(HDC dc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor);
WINGDIAPI BOOL WINAPI SwapBuffers(HDC dc);

WINGDIAPI HGLRC WINAPI wglCreateContext(HDC dc);
WINGDIAPI BOOL WINAPI wglDeleteContext(HGLRC context);
WINGDIAPI BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC context);
WINGDIAPI HGLRC WINAPI wglGetCurrentContext();
WINGDIAPI HDC WINAPI wglGetCurrentDC();
WINGDIAPI PROC WINAPI wglGetProcAddress(LPCSTR name);
WINGDIAPI BOOL WINAPI wglSwapLayerBuffers(HDC dc, UINT planes);
}
