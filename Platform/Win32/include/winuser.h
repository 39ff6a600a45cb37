// Windows, messages, input and the desktop (user32). Declared for every
// program; defined in libUi.so, so a program that calls these links Ui.
// Windows and queues belong to the calling process: another process's
// windows are not reachable through these calls yet.
#pragma once

#include <windef.h>

// User functions take the same declaration attribute as every WINBASEAPI function, so a program
// imports them the same way.
#define WINUSERAPI WINBASEAPI

// A window procedure gets the window, the message number and its two parameters, and answers with
// an LRESULT whose meaning depends on the message; DefWindowProcW and CallWindowProcW share this
// shape, so a procedure can pass a message on.
typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// A hook procedure gets a hook-specific code first (for WH_CBT, HCBT_CREATEWND) instead of a
// window; CallNextHookEx takes the same three values in the same order.
typedef LRESULT(CALLBACK *HOOKPROC)(int, WPARAM, LPARAM);
typedef HANDLE HHOOK;
typedef void(CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// The number is cut to a WORD before it becomes a pointer, so MAKEINTRESOURCEW(0x12345) gives the
// pointer value 0x2345; the W and A forms give the same bits and differ only in pointer type.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// Any pointer value below 0x10000 counts as a numeric id: RT_ICON is the value 3, and 3 >> 16 is
// 0, so IS_INTRESOURCE(RT_ICON) holds.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
// An atom made this way passes the same test, so a class-name parameter can carry either a string
// or an atom, and IS_INTRESOURCE tells the two apart.
#define MAKEINTATOM(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))

// Resource types by number.
#define RT_CURSOR MAKEINTRESOURCEW(1)
// The group types are the single-image types plus 11: RT_GROUP_CURSOR 12 = RT_CURSOR 1 + 11, and
// RT_GROUP_ICON 14 = RT_ICON 3 + 11.
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

#include <win32/show_states.h>

// Window styles.
#define WS_OVERLAPPED 0x00000000L
// WS_POPUP and WS_CHILD hold the top two bits, and WS_OVERLAPPED is 0, so an overlapped window is
// one with neither of those bits set.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// WS_CAPTION is not a bit of its own: 0x00C00000 is WS_BORDER (0x00800000) ORed with WS_DLGFRAME
// (0x00400000). Testing for a caption therefore needs (style & WS_CAPTION) == WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// WS_GROUP and WS_TABSTOP have the same values as WS_MINIMIZEBOX and WS_MAXIMIZEBOX (0x00020000
// and 0x00010000), so the style word alone cannot show which of each pair was meant.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// Worked value: 0 | 0x00C00000 | 0x00080000 | 0x00040000 | 0x00020000 | 0x00010000 = 0x00CF0000.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
// Worked value: 0x80000000 | 0x00800000 | 0x00080000 = 0x80880000. It lacks WS_DLGFRAME, so it
// holds only half of WS_CAPTION.
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

// Extended styles are kept in a DWORD of their own, given as CreateWindowExW's exStyle and read
// with GWL_EXSTYLE instead of GWL_STYLE.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOACTIVATE 0x08000000L

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
// CS_OWNDC, CS_CLASSDC and CS_PARENTDC are separate single bits (0x20, 0x40 and 0x80). Each names
// a different source for a window's device context, so a class sets at most one of them.
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// 0x80000000 converted to int is the most negative int, -2147483648, on two's-complement targets;
// CreateWindowExW takes it in place of a position or size.
#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// HWND_DESKTOP and HWND_TOP are both null, so what a null HWND means depends on the parameter: a
// parent or owner for the first, SetWindowPos's insertAfter for the second.
#define HWND_DESKTOP (static_cast<HWND>(nullptr))
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define HWND_TOP (static_cast<HWND>(nullptr))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<LONG_PTR>(1)))
// The special insert-after handles are small pointer values: HWND_TOPMOST -1, HWND_NOTOPMOST -2
// and HWND_BOTTOM 1. HWND_MESSAGE -3 and HWND_BROADCAST 0xffff follow the same scheme.
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0xffff)))

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
// Each non-client mouse message is its client-area counterpart minus 0x160; for example,
// WM_NCLBUTTONDOWN 0xA1 + 0x160 = 0x201, which is WM_LBUTTONDOWN.
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9
// WM_KEYFIRST and WM_KEYLAST bound the keyboard messages, 0x100 to 0x109, as a filterMin and
// filterMax pair for GetMessageW and PeekMessageW.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_UNICHAR 0x0109
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_ENTERIDLE 0x0121
// WM_MOUSEFIRST and WM_MOUSELAST give the same kind of filter range for the mouse. Buttons come in
// down, up and double-click triples: left 0x201–0x203, right 0x204–0x206 and middle 0x207–0x209.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSEHWHEEL 0x020E
#define WM_MOUSELAST 0x020E
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_SIZING 0x0214
#define WM_CAPTURECHANGED 0x0215
#define WM_MOVING 0x0216
#define WM_POWERBROADCAST 0x0218
#define WM_DEVICECHANGE 0x0219
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_MOUSELEAVE 0x02A3
#define WM_RENDERFORMAT 0x0305
#define WM_RENDERALLFORMATS 0x0306
#define WM_DESTROYCLIPBOARD 0x0307
#define WM_DISPLAYCHANGE 0x007E
// WM_USER (0x400) and WM_APP (0x8000) are bases for private message numbers, to which a class or a
// program adds its own offsets.
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_ACTIVATE states.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE types.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_SIZING edges.
#define WMSZ_LEFT 1
// Corner codes are sums of edge codes: WMSZ_TOPLEFT 4 = WMSZ_TOP 3 + WMSZ_LEFT 1, and
// WMSZ_BOTTOMRIGHT 8 = WMSZ_BOTTOM 6 + WMSZ_RIGHT 2.
#define WMSZ_RIGHT 2
#define WMSZ_TOP 3
#define WMSZ_TOPLEFT 4
#define WMSZ_TOPRIGHT 5
#define WMSZ_BOTTOM 6
#define WMSZ_BOTTOMLEFT 7
#define WMSZ_BOTTOMRIGHT 8

// WM_SETICON / WM_GETICON.
#define ICON_SMALL 0
#define ICON_BIG 1
#define ICON_SMALL2 2

// WM_SYSCOMMAND commands.
#define SC_SIZE 0xF000
// Every SC_ command is a multiple of 0x10 (SC_MOVE 0xF010, SC_CLOSE 0xF060); callers compare
// (wParam & 0xFFF0) against them, because the system uses the low four bits of WM_SYSCOMMAND's
// wParam.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120

// WM_NCHITTEST results.
#define HTERROR (-2)
// HTERROR and HTTRANSPARENT are negative, so WM_NCHITTEST's LRESULT has to be compared as a signed
// value.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
// Edge and corner codes run 10 to 17 in the WMSZ_ order, each WMSZ_ value plus 9: HTLEFT 10 =
// WMSZ_LEFT 1 + 9, and HTBOTTOMRIGHT 17 = WMSZ_BOTTOMRIGHT 8 + 9.
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTCLOSE 20

// WM_MOUSEACTIVATE results.
#define MA_ACTIVATE 1
// The EAT variants (2 and 4) differ from 1 and 3 in that the click that caused the activation is
// discarded instead of delivered.
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

// Key flags of mouse messages.
#define MK_LBUTTON 0x0001
// The flags are ORed into the low word of wParam; for example, a left-button drag with Ctrl held
// gives 0x0001 | 0x0008 = 0x0009.
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// One wheel notch is WHEEL_DELTA. A high word of 0xFF88 reads through the SHORT cast as -120, one
// notch the other way, and a delta of 240 is 240 / 120 = 2 notches.
#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(wParam) (static_cast<SHORT>(HIWORD(wParam)))
#define GET_KEYSTATE_WPARAM(wParam) (LOWORD(wParam))

// The high word of a key message's lParam.
#define KF_EXTENDED 0x0100
// These flags apply to HIWORD(lParam), so KF_UP 0x8000 is bit 31 of lParam and KF_EXTENDED 0x0100
// is bit 24.
#define KF_DLGMODE 0x0800
#define KF_MENUMODE 0x1000
#define KF_ALTDOWN 0x2000
#define KF_REPEAT 0x4000
#define KF_UP 0x8000

// Message filters and retrieval.
#define PM_NOREMOVE 0x0000
// PM_NOREMOVE is 0, so a PeekMessageW call without PM_REMOVE leaves the message queued; PM_NOYIELD
// is a separate bit that can be ORed with either.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
// The MSGF_ codes name the modal loop that is waiting, dialog box or menu, as WM_ENTERIDLE reports
// it.
#define MSGF_DIALOGBOX 0
#define MSGF_MENU 2

// GetQueueStatus flags.
#define QS_KEY 0x0001
// Worked values: QS_MOUSE = 0x0006, QS_INPUT = 0x0007, QS_ALLEVENTS = 0x003F and QS_ALLINPUT =
// 0x007F. QS_ALLINPUT is the only combination here that includes QS_SENDMESSAGE.
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE)

// SMTO_NORMAL is 0; SMTO_BLOCK and SMTO_ABORTIFHUNG are bits ORed into SendMessageTimeoutW's
// flags.
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002

// SetWindowPos flags.
#define SWP_NOSIZE 0x0001
// The flags are ORed. SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER = 0x0007 leaves position, size and
// z-order alone, so the call can apply only bits such as SWP_SHOWWINDOW or SWP_FRAMECHANGED.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_ASYNCWINDOWPOS 0x4000

// RedrawWindow flags.
#define RDW_INVALIDATE 0x0001
// Most RDW_ flags come in opposing pairs (INTERNALPAINT/NOINTERNALPAINT, ERASE/NOERASE,
// INVALIDATE/VALIDATE, ALLCHILDREN/NOCHILDREN, FRAME/NOFRAME), and a call sets one side of each
// pair it cares about.
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// Window and class data.
#define GWL_WNDPROC (-4)
// The GWL_ and GWLP_ names share values; the GWLP_ names go with the pointer-sized calls
// GetWindowLongPtrW and SetWindowLongPtrW, which a WNDPROC or user-data pointer needs.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)

// Class indices work the same way with the GetClassLong and SetClassLong calls; GCW_ATOM (-32)
// reads back the class's ATOM.
#define GCL_MENUNAME (-8)
#define GCL_HBRBACKGROUND (-10)
#define GCLP_HBRBACKGROUND (-10)
#define GCL_HCURSOR (-12)
#define GCLP_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCLP_HICON (-14)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCL_WNDPROC (-24)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCW_ATOM (-32)
#define GCL_HICONSM (-34)
#define GCLP_HICONSM (-34)

// GetWindow relations.
#define GW_HWNDFIRST 0
// GW_ values select the relation for GetWindow: first, last, next or previous sibling, the owner,
// or the first child.
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// Virtual keys.
#define VK_LBUTTON 0x01
// VK_ values are byte-sized codes used by GetKeyState, GetAsyncKeyState and a key message's
// wParam; the mouse buttons have codes too (1, 2 and 4).
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
// VK_SHIFT, VK_CONTROL and VK_MENU stand for either side of the keyboard; VK_LSHIFT to VK_RMENU
// (0xA0–0xA5) name each side separately.
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
// Keypad digits are consecutive, so digit n is VK_NUMPAD0 + n; for example, 7 is 0x60 + 7 = 0x67.
#define VK_NUMPAD0 0x60
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
// Function keys are consecutive, so F5 is VK_F1 + 4 = 0x74. Digits and letters have no names here;
// their codes are the characters '0'–'9' and 'A'–'Z'.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_PACKET 0xE7

// System cursors and icons.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
// The IDC_ and IDI_ ids overlap: IDC_ARROW and IDI_APPLICATION are both 32512, so only the loader
// called, LoadCursorW or LoadIconW, shows which image is meant.
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_ERROR MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_WARNING MAKEINTRESOURCEW(32515)
#define IDI_INFORMATION MAKEINTRESOURCEW(32516)

// System colours.
#define COLOR_SCROLLBAR 0
// Several indices are aliases of one value; for example, COLOR_BTNFACE and COLOR_3DFACE are both
// 15, and COLOR_BACKGROUND and COLOR_DESKTOP are both 1.
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

// System metrics.
#define SM_CXSCREEN 0
// Aliases share numbers (SM_CXDLGFRAME and SM_CXFIXEDFRAME are both 7, and SM_CXFRAME and
// SM_CXSIZEFRAME are both 32), and the list is not in numeric order.
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME 7
#define SM_CYFIXEDFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME 32
#define SM_CYSIZEFRAME 33
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CMOUSEBUTTONS 43
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_CXPADDEDBORDER 92

// SystemParametersInfo actions.
#define SPI_GETWORKAREA 0x0030
#define SPI_GETICONTITLELOGFONT 0x001F
#define SPI_GETNONCLIENTMETRICS 0x0029

// Message boxes' flags and answers.
#define MB_OK 0x00000000L
// The low four bits pick the buttons (0 to 6) and the next four pick the icon (0x10 to 0x40), so
// MB_YESNO | MB_ICONQUESTION is 0x24; MB_OK is 0.
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONERROR 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
// The answers match the button sets: MB_YESNO answers IDYES 6 or IDNO 7, and MB_CANCELTRYCONTINUE
// answers IDCANCEL, IDTRYAGAIN or IDCONTINUE.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  // cbClsExtra and cbWndExtra count extra bytes reserved for the class and for each of its
  // windows.
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

// The extended record adds cbSize before the other fields and hIconSm after them; the caller sets
// cbSize to sizeof(WNDCLASSEXW).
typedef struct tagWNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

// The creation record's position fields run cy, cx, y, x, the reverse of CreateWindowExW's x, y,
// width, height, so copying them by position swaps them.
typedef struct tagCREATESTRUCTW {
  // lpCreateParams carries CreateWindowExW's last argument, param.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  // style is a LONG here while CreateWindowExW takes a DWORD, so a high bit such as WS_POPUP makes
  // the value negative.
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

// Hooks: the computer-based-training hook's window creation, on the
// installing thread only (what a class library needs to meet its windows
// before their first message).
#define WH_CBT 5
#define HCBT_CREATEWND 3

// lpcs points at the new window's creation record, and hwndInsertAfter gives its place in the
// z-order.
typedef struct tagCBT_CREATEWNDW {
  CREATESTRUCTW *lpcs;
  HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;

// GetMessageW and PeekMessageW fill this record, and TranslateMessage and DispatchMessageW read
// it.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

// BeginPaint fills this record and EndPaint takes it back; hdc is the device context to draw with,
// and rcPaint is the area to redraw.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

// The caller sets length to sizeof(WINDOWPLACEMENT), 44. showCmd takes the SW_ values from
// show_states.h, and flags takes the WPF_ bits.
typedef struct tagWINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;

#define WPF_SETMINPOSITION 0x0001
#define WPF_RESTORETOMAXIMIZED 0x0002
#define WPF_ASYNCWINDOWPLACEMENT 0x0004

typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

// dwData is the sender's own tag, and cbData counts the bytes at lpData.
typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

// Every field is four bytes wide: three UINTs take bytes 0–12, two POINTs 12–28 and the RECT
// 28–44, so no padding enters. A build whose layout differs fails here.
static_assert(sizeof(WINDOWPLACEMENT) == 44);
static_assert(offsetof(WINDOWPLACEMENT, rcNormalPosition) == 28);
// With eight-byte pointers the layout is hwnd 0–8, message 8–12 plus four bytes of padding, wParam
// 16–24, lParam 24–32, time 32–36 and pt 36–44, then padding to 48.
static_assert(sizeof(MSG) == 48 && offsetof(MSG, time) == 32);
// The layout is hdc 0–8, fErase 8–12, rcPaint 12–28, fRestore 28–32, fIncUpdate 32–36 and
// rgbReserved 36–68, then padding to 72, a multiple of the pointer's eight.
static_assert(sizeof(PAINTSTRUCT) == 72);

// An HDEVNOTIFY is an opaque pointer that RegisterDeviceNotificationW returns and
// UnregisterDeviceNotification takes back.
typedef PVOID HDEVNOTIFY;
typedef HDEVNOTIFY *PHDEVNOTIFY;
// The low values say what the recipient is: 0 a window, 1 a service status handle.
// DEVICE_NOTIFY_ALL_INTERFACE_CLASSES is a separate bit that can be ORed with either.
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define DEVICE_NOTIFY_SERVICE_HANDLE 0x00000001
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004

extern "C" {
// Classes.
WINUSERAPI ATOM WINAPI RegisterClassW(const WNDCLASSW *wndClass);
// Both register calls return an ATOM, which GCW_ATOM reads back and MAKEINTATOM can turn into a
// class name.
WINUSERAPI ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *wndClass);
WINUSERAPI BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);
WINUSERAPI BOOL WINAPI GetClassInfoExW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSEXW wndClass);
// GetClassLongW and SetClassLongW take the GCL_ indices; the Ptr forms take the GCLP_ indices and
// move pointer-sized values.
WINUSERAPI DWORD WINAPI GetClassLongW(HWND hwnd, int index);
WINUSERAPI DWORD WINAPI SetClassLongW(HWND hwnd, int index, LONG value);
WINUSERAPI ULONG_PTR WINAPI GetClassLongPtrW(HWND hwnd, int index);
WINUSERAPI ULONG_PTR WINAPI SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
WINUSERAPI int WINAPI GetClassNameW(HWND hwnd, LPWSTR name, int size);

// Windows.
WINUSERAPI HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID param);
WINUSERAPI BOOL WINAPI DestroyWindow(HWND hwnd);
WINUSERAPI LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// CallWindowProcW calls a saved WNDPROC, such as the one GWLP_WNDPROC held before it was replaced.
WINUSERAPI LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL WINAPI IsWindow(HWND hwnd);
WINUSERAPI BOOL WINAPI IsWindowVisible(HWND hwnd);
WINUSERAPI BOOL WINAPI IsWindowEnabled(HWND hwnd);
WINUSERAPI BOOL WINAPI IsIconic(HWND hwnd);
WINUSERAPI BOOL WINAPI IsZoomed(HWND hwnd);
WINUSERAPI BOOL WINAPI IsChild(HWND parent, HWND hwnd);
WINUSERAPI BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
// command is an SW_ value from show_states.h.
WINUSERAPI BOOL WINAPI ShowWindow(HWND hwnd, int command);
WINUSERAPI BOOL WINAPI UpdateWindow(HWND hwnd);
WINUSERAPI BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text);
WINUSERAPI int WINAPI GetWindowTextW(HWND hwnd, LPWSTR text, int size);
WINUSERAPI int WINAPI GetWindowTextLengthW(HWND hwnd);
WINUSERAPI BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
WINUSERAPI BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
WINUSERAPI BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point);
WINUSERAPI BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point);
// A null from or to stands for the screen (HWND_DESKTOP); count says how many points the array
// holds.
WINUSERAPI int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
WINUSERAPI BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
// insertAfter takes a window or one of HWND_TOP, HWND_BOTTOM, HWND_TOPMOST and HWND_NOTOPMOST;
// flags takes SWP_ bits.
WINUSERAPI BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
WINUSERAPI BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
WINUSERAPI BOOL WINAPI GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT *placement);
WINUSERAPI BOOL WINAPI SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT *placement);
WINUSERAPI HWND WINAPI WindowFromPoint(POINT point);
WINUSERAPI HWND WINAPI GetParent(HWND hwnd);
WINUSERAPI HWND WINAPI GetAncestor(HWND hwnd, UINT flags);
WINUSERAPI HWND WINAPI GetWindow(HWND hwnd, UINT relation);
WINUSERAPI HWND WINAPI GetDesktopWindow();
WINUSERAPI HWND WINAPI GetLastActivePopup(HWND hwnd);
// Top-level windows of every process of the machine; class names compare
// without case, titles exactly; a null name does not filter.
WINUSERAPI HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName);
WINUSERAPI HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
// Answered by the machine's message-box plan (Platform/Ui/README.md).
WINUSERAPI int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
WINUSERAPI int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
WINUSERAPI LONG WINAPI GetWindowLongW(HWND hwnd, int index);
WINUSERAPI LONG WINAPI SetWindowLongW(HWND hwnd, int index, LONG value);
WINUSERAPI LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index);
WINUSERAPI LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
// The return value is the thread id; the process id is stored through processId.
WINUSERAPI DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

// The returned HHOOK is what UnhookWindowsHookEx and CallNextHookEx take.
WINUSERAPI HHOOK WINAPI SetWindowsHookExW(int hookId, HOOKPROC proc, HINSTANCE instance, DWORD threadId);
WINUSERAPI BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);
WINUSERAPI LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Messages and queues.
WINUSERAPI BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// remove takes PM_ bits. Unlike GetMessageW, PeekMessageW returns without waiting for a message.
WINUSERAPI BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
WINUSERAPI BOOL WINAPI WaitMessage();
WINUSERAPI BOOL WINAPI TranslateMessage(const MSG *msg);
WINUSERAPI LRESULT WINAPI DispatchMessageW(const MSG *msg);
WINUSERAPI BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// GetMessageW returns FALSE on the WM_QUIT this queues, which ends the usual message loop.
WINUSERAPI void WINAPI PostQuitMessage(int exitCode);
WINUSERAPI LRESULT WINAPI SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// flags takes SMTO_ bits, and result receives the window procedure's answer.
WINUSERAPI LRESULT WINAPI SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                              UINT timeout, PDWORD_PTR result);
WINUSERAPI BOOL WINAPI InSendMessage();
WINUSERAPI DWORD WINAPI GetMessageTime();
WINUSERAPI DWORD WINAPI GetMessagePos();
WINUSERAPI DWORD WINAPI GetQueueStatus(UINT flags);
// The same name gives the same number, so two windows can agree on a message without sharing a
// constant.
WINUSERAPI UINT WINAPI RegisterWindowMessageW(LPCWSTR name);

// Paint.
WINUSERAPI BOOL WINAPI InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase);
WINUSERAPI BOOL WINAPI ValidateRect(HWND hwnd, const RECT *rect);
WINUSERAPI BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
WINUSERAPI BOOL WINAPI RedrawWindow(HWND hwnd, const RECT *rect, HRGN region, UINT flags);
// BeginPaint and EndPaint pair within WM_PAINT; GetDC and GetWindowDC pair with ReleaseDC.
WINUSERAPI HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
WINUSERAPI BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT *paint);
WINUSERAPI HDC WINAPI GetDC(HWND hwnd);
WINUSERAPI HDC WINAPI GetWindowDC(HWND hwnd);
WINUSERAPI int WINAPI ReleaseDC(HWND hwnd, HDC dc);
WINUSERAPI HWND WINAPI WindowFromDC(HDC dc);
WINUSERAPI int WINAPI FillRect(HDC dc, const RECT *rect, HBRUSH brush);

// Timers.
WINUSERAPI UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
// KillTimer takes the same window and id that SetTimer was given.
WINUSERAPI BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id);

// Input, focus and activation.
WINUSERAPI HWND WINAPI SetCapture(HWND hwnd);
WINUSERAPI BOOL WINAPI ReleaseCapture();
WINUSERAPI HWND WINAPI GetCapture();
WINUSERAPI HWND WINAPI SetFocus(HWND hwnd);
WINUSERAPI HWND WINAPI GetFocus();
WINUSERAPI HWND WINAPI SetActiveWindow(HWND hwnd);
WINUSERAPI HWND WINAPI GetActiveWindow();
WINUSERAPI HWND WINAPI GetForegroundWindow();
WINUSERAPI BOOL WINAPI SetForegroundWindow(HWND hwnd);
WINUSERAPI BOOL WINAPI BringWindowToTop(HWND hwnd);
// GetKeyState reports keys as of the message last retrieved, and GetAsyncKeyState at the moment of
// the call; in both, the high bit of the SHORT means down.
WINUSERAPI SHORT WINAPI GetKeyState(int virtualKey);
WINUSERAPI SHORT WINAPI GetAsyncKeyState(int virtualKey);
// The state buffer needs 256 bytes, one per virtual key.
WINUSERAPI BOOL WINAPI GetKeyboardState(PBYTE state);
WINUSERAPI UINT WINAPI GetDoubleClickTime();
WINUSERAPI UINT WINAPI MapVirtualKeyW(UINT code, UINT mapType);

// A string of the module's string table (RT_STRING blocks of sixteen);
// with a buffer size of 0 the buffer receives a pointer to the text.
WINUSERAPI int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);

// Cursors, icons and system values.
WINUSERAPI HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name);
// name is an IDC_ or IDI_ id or a resource name.
WINUSERAPI HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);
WINUSERAPI HCURSOR WINAPI SetCursor(HCURSOR cursor);
WINUSERAPI HCURSOR WINAPI GetCursor();
WINUSERAPI int WINAPI ShowCursor(BOOL show);
WINUSERAPI BOOL WINAPI SetCursorPos(int x, int y);
WINUSERAPI BOOL WINAPI GetCursorPos(LPPOINT point);
WINUSERAPI BOOL WINAPI DestroyIcon(HICON icon);
WINUSERAPI BOOL WINAPI DestroyCursor(HCURSOR cursor);
WINUSERAPI BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID value, UINT winIni);
// GetSystemMetrics takes SM_ indices, and GetSysColor and GetSysColorBrush take COLOR_ indices.
WINUSERAPI int WINAPI GetSystemMetrics(int index);
WINUSERAPI DWORD WINAPI GetSysColor(int index);
WINUSERAPI HBRUSH WINAPI GetSysColorBrush(int index);

// The clipboard, shared by every process of the machine (one of the
// process's own outside a machine). Formats are kept as given: no text
// format is made from another. Data goes in as movable global memory,
// copied at SetClipboardData; the system frees the block at the setter's
// CloseClipboard, and a block GetClipboardData hands out at the reader's.
// A null handle registers the format for delayed rendering: other
// programs find it available without data (WM_RENDERFORMAT is never sent).
// EmptyClipboard sends WM_DESTROYCLIPBOARD to the previous owner window,
// of any process, before it returns. Blocks above 64 MiB are refused
// (ERROR_NOT_ENOUGH_MEMORY).
#define CF_TEXT 1
// Since no format is converted into another, a reader asking for CF_TEXT finds nothing that was
// set only as CF_UNICODETEXT.
#define CF_UNICODETEXT 13
// Private formats span 0x200 to 0x2FF, 256 numbers.
#define CF_PRIVATEFIRST 0x0200
#define CF_PRIVATELAST 0x02FF
// OpenClipboard comes before EmptyClipboard, SetClipboardData and GetClipboardData, and
// CloseClipboard ends that turn.
WINUSERAPI BOOL WINAPI OpenClipboard(HWND newOwner);
WINUSERAPI BOOL WINAPI CloseClipboard();
WINUSERAPI BOOL WINAPI EmptyClipboard();
WINUSERAPI HANDLE WINAPI SetClipboardData(UINT format, HANDLE memory);
WINUSERAPI HANDLE WINAPI GetClipboardData(UINT format);
WINUSERAPI BOOL WINAPI IsClipboardFormatAvailable(UINT format);
// Comparing two sequence numbers shows whether the clipboard changed between the reads.
WINUSERAPI DWORD WINAPI GetClipboardSequenceNumber();

// Device notifications (the records are in <dbt.h>): a service registers
// with its status handle and receives SERVICE_CONTROL_DEVICEEVENT.
WINUSERAPI HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags);
// The handle passed here is the HDEVNOTIFY that RegisterDeviceNotificationW returned.
WINUSERAPI BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY handle);
}
