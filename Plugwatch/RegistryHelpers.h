// The operations of the package registry layout (names in
// VN::RegistryLayout) that the device monitor service needs beyond the
// framework's id helpers: program paths from the driver key, the object
// names of keys for the security calls, the access entry of instance keys,
// and the time stamps of attach and detach.
#pragma once

#include <windows.h>

#include "SystemServices/RegistryKey.h"
#include "Utilities/Storage/StringT.h"

namespace Plugwatch {

// A text value of the key in `out`; false with the read's failure in
// `result` (E_FAIL for a value that is not text).
bool ReadText(const VN::RCPtr<VN::LRegistryKey> &key, const VN::StringW &name, VN::StringW &out, HRESULT &result);

// The installation folder (SoftwarePath of the driver key, in the 64-bit
// view when asked, else the 32-bit one) with its trailing backslashes
// removed, one backslash and the named value's file name. The read's
// failure when either value is missing or not text; `path` is then
// unchanged.
HRESULT GetAppPathFromRegistry(bool use64BitView, const VN::StringW &valueName, VN::StringW &path);

// "CLASSES_ROOT\", "CURRENT_USER\", "MACHINE\", "USERS\" for the roots 0 to
// 3 (VN::RegistryRoot), "" for any other.
VN::StringW RegistryRootObjectPrefix(int root);

// Merges one access entry into the DACL of the key (root, path; 32-bit view
// for the package keys) and writes it back: the local authenticated users
// (S-1-5-11) get KEY_READ | KEY_WRITE, inherited by subkeys and values. Not
// every user's full control: that would let any local user take the key
// over or delete it, and point LastPath, which a broker running as the
// system opens, anywhere. A broker started by the client library in a
// user's account can still keep its values. 0, or E_FAIL when the SID,
// the read, the merge or the write fails.
HRESULT GrantEveryoneFullAccess(int root, const VN::StringW &path);

// The machine's time now as a FILETIME (UTC, 100 ns since 1601).
int64_t GetCurrentFileTime();

}  // namespace Plugwatch
