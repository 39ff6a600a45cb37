// Hot keys: key codes bound to notification names, read from string tables
// as entries "<prefix>.<name>" whose text is a shortcut ("Ctrl+VKEY_F5").
// A bound key sends a notification whose id is the name to the manager's
// receiver (for the application's and a root window's managers a posting
// receiver, so it arrives at the next queue pass). A control keeps one
// without receiver as its local hot keys ("LHK").
//
// Contracts:
// - A key code matches a binding when either has a virtual key or the
//   invalid bit and they are equal, or, for two character codes, when they
//   agree outside the Ctrl and Shift bits. Side bits and the previous-down
//   flag take no part.
// - One code serves one name; a name may have several codes. Bindings are
//   kept by the interned notification id of the name and visited in the
//   order of those pointers; within a name the last added first.
// - UI thread only.
#pragma once

#include <map>

#include <windows.h>

#include "ControlBase/Input/KeyCode.h"
#include "ControlBase/Skins/StringTable.h"
#include "Notification/NotificationReceiver.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LGlobalHotKeyManager : public virtual LRefCountedObject {
 public:
  // `receiver` may be null: keys are then recognised but nothing is sent.
  static RCPtr<LGlobalHotKeyManager> Create(const RCPtr<LNotificationReceiver> &receiver);

  // Binds every entry "<prefix>.<...>.<name>" of the table (in its order)
  // whose text parses to a valid code to the part after the last dot; a code
  // bound already keeps its first name. E_INVALIDARG for a null table.
  HRESULT AddFromStringTable(const RCPtr<LStringTable> &table, const StringW &prefix);
  // 0 added; E_INVALIDARG for an empty name or a code that matches a bound
  // one (of any name, this one too).
  HRESULT AddHotKey(const KeyCode &keyCode, const StringW &name);
  // Removes every binding.
  void RemoveAll() { m_bindings.clear(); }
  // A copy; empty for an empty name or one without binding.
  Array<KeyCode> GetKeyCodes(const StringW &name) const;
  // The first code of the name; the invalid code (0x80000000) when none.
  KeyCode FindFirstKeyCode(const StringW &name) const;
  KeyCode GetKeyCodeFor(const StringW &name) const { return FindFirstKeyCode(name); }
  bool HasName(const StringW &name) const;
  bool IsEmpty() const { return m_bindings.empty(); }
  bool IsHotKeyAssigned(const StringW &name) const { return HasName(name); }
  // The name bound to a matching code; empty when none.
  StringW FindName(const KeyCode &keyCode) const;
  // 0 when the code is bound (the name's notification went to the receiver,
  // if any); 1 when it is not.
  HRESULT ProcessKey(const KeyCode &keyCode);

  static bool Matches(DWORD bound, DWORD pressed);
  const RCPtr<LNotificationReceiver> &GetReceiver() const { return m_receiver; }

 private:
  explicit LGlobalHotKeyManager(const RCPtr<LNotificationReceiver> &receiver) : m_receiver(receiver) {}
  const Array<KeyCode> *Find(const StringW &name) const;

  std::map<const WCHAR *, Array<KeyCode>> m_bindings;
  RCPtr<LNotificationReceiver> m_receiver;
};

}  // namespace VN
