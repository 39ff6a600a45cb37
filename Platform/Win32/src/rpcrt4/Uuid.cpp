// RPC's UUID calls: version 4 UUIDs from getrandom, their text form.
#include <rpc.h>

#include <combaseapi.h>
#include <platform/FaultPlan.h>

#include <cstring>
#include <new>

#include <sys/random.h>

extern "C" RPC_STATUS WINAPI UuidCreate(UUID *uuid) {
  if (!uuid) return RPC_S_INVALID_ARG;
  // A planned fault for UuidCreate is answered in place of a UUID, before any random bytes are
  // drawn.
  if (DWORD fault = win32::PlannedFault("UuidCreate")) return static_cast<RPC_STATUS>(fault);
  unsigned char bytes[sizeof(UUID)];
  size_t got = 0;
  // getrandom may fill fewer bytes than asked, so the loop keeps going; an error or zero answer
  // gives up with RPC_S_UUID_NO_ADDRESS.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return RPC_S_UUID_NO_ADDRESS;
    got += static_cast<size_t>(n);
  }
  std::memcpy(uuid, bytes, sizeof bytes);
  uuid->Data3 = static_cast<WORD>((uuid->Data3 & 0x0FFF) | 0x4000);  // version 4
  uuid->Data4[0] = static_cast<BYTE>((uuid->Data4[0] & 0x3F) | 0x80);  // the RFC 4122 variant
  return RPC_S_OK;
}

extern "C" RPC_STATUS WINAPI UuidToStringW(const UUID *uuid, RPC_WSTR *text) {
  if (!uuid || !text) return RPC_S_INVALID_ARG;
  // The registry form "{XXXXXXXX-...}" without braces, in lower case.
  WCHAR braced[39];
  StringFromGUID2(*uuid, braced, 39);
  auto *wide = new (std::nothrow) WCHAR[37];
  if (!wide) return RPC_S_OUT_OF_MEMORY;
  // Copies the 36 characters after the opening brace, leaving out the closing one; A to F are
  // lowered, while digits and hyphens pass unchanged.
  for (size_t i = 0; i < 36; ++i) {
    WCHAR c = braced[i + 1];
    wide[i] = c >= u'A' && c <= u'F' ? static_cast<WCHAR>(c + (u'a' - u'A')) : c;
  }
  wide[36] = 0;
  *text = wide;
  return RPC_S_OK;
}

extern "C" RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR *text) {
  if (!text) return RPC_S_INVALID_ARG;
  // The text was allocated with new[] in UuidToStringW, so delete[] matches it.
  delete[] *text;
  *text = nullptr;
  return RPC_S_OK;
}
