// The process's console: here the terminal the program runs on. Standard
// handles name the process's standard input, output and error.
#pragma once

#include <winnt.h>

#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

typedef struct _COORD {
  SHORT X;
  SHORT Y;
} COORD, *PCOORD;

typedef struct _SMALL_RECT {
  SHORT Left;
  SHORT Top;
  SHORT Right;
  SHORT Bottom;
} SMALL_RECT, *PSMALL_RECT;

typedef struct _CONSOLE_SCREEN_BUFFER_INFO {
  COORD dwSize;
  COORD dwCursorPosition;
  WORD wAttributes;
  SMALL_RECT srWindow;
  COORD dwMaximumWindowSize;
} CONSOLE_SCREEN_BUFFER_INFO, *PCONSOLE_SCREEN_BUFFER_INFO;

static_assert(sizeof(COORD) == 4 && sizeof(CONSOLE_SCREEN_BUFFER_INFO) == 22);

extern "C" {
WINBASEAPI BOOL WINAPI AllocConsole();
WINBASEAPI BOOL WINAPI FreeConsole();
WINBASEAPI HANDLE WINAPI GetStdHandle(DWORD stdHandle);
WINBASEAPI BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info);
WINBASEAPI BOOL WINAPI SetConsoleScreenBufferSize(HANDLE console, COORD size);
}
