// A control class level with a notification handler of its own. A control
// that binds its own members derives from LControlWithHandler<itself, its
// base> instead of from its base: this level owns the handler, bound to the
// control's type, and forwards the two receiver calls so that no control
// writes them again:
// - ReceiveNotification: the handler first; a notification it leaves
//   unanswered (0) goes on to the base.
// - UnregisterNotification: the handler drops its binding, then the base.
// The level adds no virtual operation, so the base control's slot order
// stays as it is. The handler is made when the control asks for it
// (CreateOwnHandler, usually in Initialize); until then both calls go
// straight to the base. UI thread only.
#pragma once

#include <new>

#include "ControlBase/Control/Control.h"
#include "Notification/NotificationHandler.h"

namespace VN {

template <class T, class Base>
class LControlWithHandler : public Base {
 public:
  using OwnHandler = LNotificationHandler<T>;

  using Base::Base;

  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override {
    if (m_ownHandler)
      if (const HRESULT handled = m_ownHandler->Dispatch(sender, notification)) return handled;
    return Base::ReceiveNotification(sender, notification);
  }

  HRESULT UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) override {
    if (m_ownHandler) m_ownHandler->Unregister(distributor, id);
    return Base::UnregisterNotification(distributor, id);
  }

 protected:
  // Makes a fresh handler (the bindings of an earlier one go with it);
  // throws std::bad_alloc as new does.
  OwnHandler &CreateOwnHandler() {
    m_ownHandler = RCPtr<OwnHandler>(new OwnHandler(static_cast<T *>(this)));
    return *m_ownHandler;
  }
  // The same; null, and no handler, when memory is short.
  OwnHandler *CreateOwnHandler(const std::nothrow_t &) {
    m_ownHandler = RCPtr<OwnHandler>(new (std::nothrow) OwnHandler(static_cast<T *>(this)));
    return m_ownHandler.Get();
  }
  // Null until CreateOwnHandler.
  const RCPtr<OwnHandler> &GetOwnHandler() const { return m_ownHandler; }

 private:
  RCPtr<OwnHandler> m_ownHandler;
};

}  // namespace VN
