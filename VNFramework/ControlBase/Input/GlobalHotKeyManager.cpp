// Hot-key bindings: loading from a string table, binding, lookup, delivery.

#include "ControlBase/Input/GlobalHotKeyManager.h"

#include "Notification/Notification.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationID.h"

namespace VN {

namespace {
// A virtual key or the invalid bit: such codes must be equal to match.
constexpr DWORD kExactBits = KeyCode::kVirtualKeyMask | KeyCode::kInvalid;
// Character codes match whatever their Ctrl and Shift bits.
constexpr DWORD kCharacterCompareMask = ~(KeyCode::kCtrl | KeyCode::kShift);
}  // namespace

// The constructor is private, so this is the only way to make a manager, and it comes back already
// held by an RCPtr.
RCPtr<LGlobalHotKeyManager> LGlobalHotKeyManager::Create(const RCPtr<LNotificationReceiver> &receiver) {
  return RCPtr<LGlobalHotKeyManager>(new LGlobalHotKeyManager(receiver));
}

// Example: F5 bound from "Ctrl+VKEY_F5" is 0x21740000 (key 116 shifted 16, key-down, Ctrl); an F5
// key-up with Ctrl, 0x01740000, fails the exact test. Character codes 0x73 and 0x01000073 match
// because Ctrl is masked off, but Alt and key-down must still agree.
bool LGlobalHotKeyManager::Matches(DWORD bound, DWORD pressed) {
  if ((bound | pressed) & kExactBits) return bound == pressed;
  return (bound & kCharacterCompareMask) == (pressed & kCharacterCompareMask);
}

// The marker "prefix." must start the id (Find returns 0). With prefix "Keys", "Keys.Edit.Undo"
// binds as "Undo" and "MyKeys.Undo" is skipped. AddHotKey's refusals are ignored, so a code bound
// already keeps its first name.
HRESULT LGlobalHotKeyManager::AddFromStringTable(const RCPtr<LStringTable> &table, const StringW &prefix) {
  if (!table) return E_INVALIDARG;
  StringW marker = prefix;
  marker.AppendChar(u'.');
  for (const auto &[id, text] : table->GetEntries()) {
    if (id.Find(marker.GetChars()) != 0) continue;
    const KeyCode code = KeyCode::ParseShortcut(text);
    if (code.code & KeyCode::kInvalid) continue;
    AddHotKey(code, id.MidToEnd(id.ReverseFind(u'.') + 1));
  }
  return S_OK;
}

HRESULT LGlobalHotKeyManager::AddHotKey(const KeyCode &keyCode, const StringW &name) {
  // FindName searches every name, so one code can never end up under two names.
  if (!FindName(keyCode).IsEmpty() || name.IsEmpty()) return E_INVALIDARG;
  // A code matching one of the name's own was refused above, so each code
  // is stored once.
  m_bindings[InternNotificationID(name.GetChars())].Add(keyCode);
  return S_OK;
}

const Array<KeyCode> *LGlobalHotKeyManager::Find(const StringW &name) const {
  if (name.IsEmpty()) return nullptr;
  const auto found = m_bindings.find(InternNotificationID(name.GetChars()));
  // The pointer is to the map's own array and stays valid until RemoveAll clears the map.
  return found == m_bindings.end() ? nullptr : &found->second;
}

Array<KeyCode> LGlobalHotKeyManager::GetKeyCodes(const StringW &name) const {
  const Array<KeyCode> *codes = Find(name);
  return codes ? *codes : Array<KeyCode>();
}

KeyCode LGlobalHotKeyManager::FindFirstKeyCode(const StringW &name) const {
  const Array<KeyCode> *codes = Find(name);
  return codes && codes->GetCount() > 0 ? *codes->GetAt(0) : KeyCode();
}

bool LGlobalHotKeyManager::HasName(const StringW &name) const { return Find(name) != nullptr; }

StringW LGlobalHotKeyManager::FindName(const KeyCode &keyCode) const {
  for (const auto &[id, codes] : m_bindings)
    for (LONG k = codes.GetCount() - 1; k >= 0; --k)
      if (Matches(codes.GetAt(k)->code, keyCode.code)) return GetNotificationIDText(id);
  return StringW();
}

HRESULT LGlobalHotKeyManager::ProcessKey(const KeyCode &keyCode) {
  const StringW name = FindName(keyCode);
  // 1 is the value of S_FALSE and tells the caller that the key has no binding.
  if (name.IsEmpty()) return 1;
  const RCPtr<LNotification> notification = LNotification::Create(name.GetChars());
  // The notification is built even when there is no receiver. The distributor argument is passed
  // empty.
  if (m_receiver) m_receiver->ReceiveNotification(RCPtr<LNotificationDistributor>(), notification);
  return S_OK;
}

}  // namespace VN
