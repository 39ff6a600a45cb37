// The Windows API as this platform layer provides it. Like the real header it
// defines no min/max macros.
#pragma once

#include <winnt.h>
#include <guiddef.h>
#include <winerror.h>
#include <errhandlingapi.h>
#include <synchapi.h>
#include <interlockedapi.h>
#include <handleapi.h>
#include <ioapiset.h>
#include <memoryapi.h>
#include <winioctl.h>
#include <processthreadsapi.h>
#include <processenv.h>
#include <debugapi.h>
#include <libloaderapi.h>
#include <sysinfoapi.h>
#include <profileapi.h>
#include <timezoneapi.h>
#include <winreg.h>
#include <wow64apiset.h>
#include <fileapi.h>
#include <namedpipeapi.h>
#include <securitybaseapi.h>
#include <winbase.h>
#include <consoleapi.h>
#include <winnls.h>
#include <windef.h>
#include <wingdi.h>
#include <winuser.h>

#ifndef WIN32_LEAN_AND_MEAN
#include <shellapi.h>
#include <objbase.h>
#include <mmsystem.h>
#include <winsvc.h>
#endif
