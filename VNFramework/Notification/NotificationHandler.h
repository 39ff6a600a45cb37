// Turns the one ReceiveNotification of a client into calls of the owner's
// member functions: each binding maps (distributor, id) to a member. Each class
// level that receives notifications owns its own handler, so that each level
// binds its own members. Used on the user-interface thread only.
#pragma once

#include <exception>
#include <set>
#include <typeinfo>

#include <windows.h>

#include <platform/RttiName.h>

#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationID.h"
#include "ObjectBase/Exception.h"

namespace VN {

// One binding. Ordered by the two addresses, sender first; the sender is null
// for bindings that answer notifications handed to the owner directly.
template <class T>
struct Receivable {
  using Callback = HRESULT (T::*)(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);

  bool operator<(const Receivable &other) const {
    if (sender != other.sender) return reinterpret_cast<UINT_PTR>(sender) < reinterpret_cast<UINT_PTR>(other.sender);
    return reinterpret_cast<UINT_PTR>(id) < reinterpret_cast<UINT_PTR>(other.id);
  }

  LNotificationDistributor *sender;
  const WCHAR *id;
  Callback callback;
};

// T derives from LNotificationClient and owns its handler; the handler keeps a
// plain pointer back.
template <class T>
class LNotificationHandler : public virtual LRefCountedObject {
 public:
  using Callback = typename Receivable<T>::Callback;

  explicit LNotificationHandler(T *owner) : m_owner(owner) {}
  ~LNotificationHandler() override { m_owner = nullptr; }
  LNotificationHandler(const LNotificationHandler &) = delete;
  LNotificationHandler &operator=(const LNotificationHandler &) = delete;

  T *GetOwner() const { return m_owner; }

  // Registers the owner with the distributor and binds the member. An existing
  // binding for the pair keeps its member; the mask is updated all the same.
  HRESULT Register(Callback callback, const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id,
                   UINT mask = 0) {
    if (!distributor) return E_INVALIDARG;
    const WCHAR *interned = m_owner->RegisterNotification(distributor, id, mask);
    if (!interned) return E_FAIL;
    m_bindings.insert(Receivable<T>{distributor.Get(), interned, callback});
    return 0;
  }

  // Binds a member for notifications handed to the owner with a null sender.
  HRESULT AddCallback(Callback callback, const WCHAR *id) {
    const WCHAR *interned = InternNotificationID(id);
    if (!interned) return E_FAIL;
    m_bindings.insert(Receivable<T>{nullptr, interned, callback});
    return 0;
  }

  // Removes the binding only; the registration at the distributor stays.
  bool Unregister(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) {
    return m_bindings.erase(Key(distributor.Get(), InternNotificationID(id))) != 0;
  }

  // The bound member's result; 0 when nothing is bound to the pair.
  HRESULT Dispatch(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification) {
    if (!notification || !m_owner) return 0;
    // A notification's id is interned already: the look-up compares addresses only.
    auto binding = m_bindings.find(Key(sender.Get(), notification->GetID()));
    if (binding == m_bindings.end()) return 0;
    return (m_owner->*binding->callback)(sender, notification);
  }

  // The bound member and the registration's mask; E_FAIL without a binding.
  // A binding made by AddCallback (no distributor) has no registration: its
  // mask is 0.
  HRESULT GetRegistration(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id, Callback &callback,
                          UINT &mask) const {
    auto binding = m_bindings.find(Key(distributor.Get(), InternNotificationID(id)));
    if (binding == m_bindings.end()) return E_FAIL;
    callback = binding->callback;
    if (!distributor) {
      mask = 0;
      return 0;
    }
    return distributor->GetRegistrationMask(RCPtr<LNotificationClient>(m_owner), id, mask);
  }

 private:
  static Receivable<T> Key(LNotificationDistributor *sender, const WCHAR *id) {
    return Receivable<T>{sender, id, nullptr};
  }

  T *m_owner;
  std::set<Receivable<T>> m_bindings;
};

// Suspends one binding, and the owner's registration behind it, for a scope;
// afterwards both are back with the same mask.
template <class T>
class CAutoNotificationDisabler {
 public:
  CAutoNotificationDisabler(const RCPtr<LNotificationHandler<T>> &handler,
                            const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id)
      : m_handler(handler), m_distributor(distributor), m_id(InternNotificationID(id)) {
    HRESULT result = m_handler->GetRegistration(m_distributor, m_id, m_callback, m_mask);
    if (FAILED(result)) Fail(result, "CAutoNotificationDisabler", 249);
    result = m_handler->GetOwner()->LNotificationClient::UnregisterNotification(m_distributor, m_id);
    if (!m_handler->Unregister(m_distributor, m_id)) result = E_FAIL;
    if (FAILED(result)) Fail(result, "CAutoNotificationDisabler", 250);
  }

  // Throws when the binding cannot be restored, unless the scope is being left
  // by another exception: a second one would end the program.
  ~CAutoNotificationDisabler() noexcept(false) {
    HRESULT result = m_handler->Register(m_callback, m_distributor, m_id, m_mask);
    if (FAILED(result) && std::uncaught_exceptions() == m_uncaught) Fail(result, "~CAutoNotificationDisabler", 255);
  }

  CAutoNotificationDisabler(const CAutoNotificationDisabler &) = delete;
  CAutoNotificationDisabler &operator=(const CAutoNotificationDisabler &) = delete;

 private:
  [[noreturn]] static void Fail(HRESULT result, const char *method, int line) {
    ThrowFailedResult(result, RttiScopeName(typeid(CAutoNotificationDisabler)) + "::" + method,
                      "Notification\\NotificationHandler", line);
  }

  RCPtr<LNotificationHandler<T>> m_handler;
  RCPtr<LNotificationDistributor> m_distributor;
  const WCHAR *m_id;
  UINT m_mask = 0;
  typename LNotificationHandler<T>::Callback m_callback = nullptr;
  int m_uncaught = std::uncaught_exceptions();
};

}  // namespace VN
