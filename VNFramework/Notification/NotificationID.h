// Notification ids: each distinct id text is interned once per process and the
// interned character pointer is the id from then on, so every table of the
// notification machinery compares ids as pointers.
#pragma once

#include <windows.h>

#include "ObjectBase/Mutex.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

// The interned pointer of an id text (or of an id already interned); null for
// a null or empty text. Interned pointers stay valid until the process ends.
const WCHAR *InternNotificationID(const WCHAR *text);

// The lock of the id table and of the notification pool. Never destroyed, so
// notifications may be created and released during static destruction.
Mutex &GetNotificationLock();

// The id table, created empty on first use; read it under the notification lock.
StringArrayT<WCHAR, char> &GetNotificationIDTable();

// The text of an interned id; empty for null or for a pointer that is no id.
StringW GetNotificationIDText(const WCHAR *id);

}  // namespace VN
