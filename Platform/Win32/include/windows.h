// The Windows API as this platform layer provides it. Like the real header it
// defines no min/max macros.
#pragma once

#include <winnt.h>
#include <guiddef.h>
#include <winerror.h>
#include <errhandlingapi.h>
#include <synchapi.h>
#include <handleapi.h>
#include <processthreadsapi.h>
#include <debugapi.h>

#ifndef WIN32_LEAN_AND_MEAN
#include <shellapi.h>
#include <objbase.h>
#endif
