// COM's base services: GUID texts, per-thread initialisation and the
// activation of in-process servers from the registry.
//
// Activation: CoCreateInstance reads the default value of
// HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32 in the caller's registry
// view (a 32-bit program reads Classes\Wow6432Node\CLSID), loads that module
// (a module of the other declared bitness does not load), asks its
// DllGetClassObject for IClassFactory, calls CreateInstance and releases the
// factory. There are no apartments or proxies: the object lives on the
// caller's thread and is called directly from any thread, which is what
// Windows does for the threading model "Both". A module stays loaded until
// CoFreeUnusedLibraries finds its DllCanUnloadNow answering S_OK, or until
// the last CoUninitialize in the process.
#pragma once

#include <guiddef.h>
#include <objidl.h>
#include <unknwn.h>
#include <winerror.h>
#include <winnt.h>

typedef WCHAR OLECHAR, *LPOLESTR;
typedef const WCHAR *LPCOLESTR;
typedef CLSID *LPCLSID;
typedef IID *LPIID;

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

extern "C" {
// Writes the upper-case text form; returns the characters written including
// the terminator, or 0 when the buffer holds fewer than 39.
WINBASEAPI int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
// Strict parse of the text form (either case of hexadecimal digits); bad text
// gives CO_E_CLASSSTRING and leaves GUID_NULL. Class names are not looked up.
WINBASEAPI HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// The same parse; bad text gives E_INVALIDARG.
WINBASEAPI HRESULT WINAPI IIDFromString(LPCOLESTR text, LPIID iid);

// Per thread and counted: S_OK the first time, S_FALSE again with the same
// model, RPC_E_CHANGED_MODE (not counted) with the other one. Each counted
// call is balanced by one CoUninitialize.
WINBASEAPI HRESULT WINAPI CoInitialize(LPVOID reserved);
WINBASEAPI HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
WINBASEAPI void WINAPI CoUninitialize();

// CO_E_NOTINITIALIZED on a thread without COM; REGDB_E_CLASSNOTREG for a
// class without an in-process server in the caller's view;
// HRESULT_FROM_WIN32 of the loader's error for a module that does not load;
// CO_E_ERRORINDLL for a module without DllGetClassObject. Aggregation
// (an outer unknown) is passed to the factory, which decides.
WINBASEAPI HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID *object);
// Unloads every server that CoCreateInstance loaded and whose DllCanUnloadNow
// answers S_OK.
WINBASEAPI void WINAPI CoFreeUnusedLibraries();

// A stream over a global memory block; a null block makes a new movable
// one. The stream grows the block as it is written (the block must be
// movable for that) and frees it at its last Release when deleteOnRelease
// is set. Clones share the block and keep their own position.
WINBASEAPI HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM *stream);
WINBASEAPI HRESULT WINAPI GetHGlobalFromStream(LPSTREAM stream, HGLOBAL *memory);
}
