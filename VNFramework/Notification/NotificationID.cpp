/*
 * Keeps every distinct notification id text once, in one process-wide table guarded by one lock.
 * Both the table and the lock are allocated on first use and never freed. Look-ups try the pointer
 * itself before comparing any text.
 */
#include "Notification/NotificationID.h"

namespace VN {

Mutex &GetNotificationLock() {
  static Mutex *lock = new Mutex;
  return *lock;
}

StringArrayT<WCHAR, char> &GetNotificationIDTable() {
  static StringArrayT<WCHAR, char> *table = new StringArrayT<WCHAR, char>;
  return *table;
}

const WCHAR *InternNotificationID(const WCHAR *text) {
  if (!text || !text[0]) return nullptr;
  CriticalSectionLock lock(GetNotificationLock());
  StringArrayT<WCHAR, char> &table = GetNotificationIDTable();
  // Callers that hold an interned id are answered without comparing text.
  int index = table.FindPointer(text);
  if (index < 0) {
    StringW id(text);
    index = table.Find(id, true);
    if (index < 0) index = table.InsertAt(table.GetCount(), id);
  }
  return table.GetAt(index)->GetChars();
}

StringW GetNotificationIDText(const WCHAR *id) {
  if (!id) return StringW();
  CriticalSectionLock lock(GetNotificationLock());
  StringArrayT<WCHAR, char> &table = GetNotificationIDTable();
  // Only pointers owned by the table match here, so a different buffer with the same characters
  // yields empty text.
  int index = table.FindPointer(id);
  return index < 0 ? StringW() : *table.GetAt(index);
}

}  // namespace VN
