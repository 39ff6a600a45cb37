// How a panel binds its named parts: each is a direct child of the panel,
// cast to the class the panel expects (a child of another class counts as
// missing). The first missing part raises the Runtime Error "Null Pointer :
// <panel> couldn't find <part>", which the panel's Initialize catches: the
// parts after it stay unbound, and every later use of an unbound part is
// skipped.
#pragma once

#include <stdexcept>
#include <string>

#include "ControlBase/Control/Control.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/Exception.h"

namespace VN {

class PartLookup {
 public:
  // `panel` names the class in the message; `method` and `source` say where
  // the error is raised from.
  PartLookup(const LControl &owner, const char *panel, const char *method, const char *source)
      : m_owner(owner), m_panel(panel), m_method(method), m_source(source) {}

  // Binds `part` to the child `name` of class T, or throws.
  template <class T>
  void Bind(const char16_t *name, RCPtr<T> &part) const {
    part = RCPtr<T>(dynamic_cast<T *>(m_owner.FindChildControl(LControl::String(name)).Get()));
    if (!part) Missing(name);
  }

  // Registers `handler`'s `callback` for `id` from `part`; an unbound part
  // is skipped. A failed registration throws the Failed Result exception.
  template <class T>
  void Listen(LNotificationHandler<T> &handler, typename LNotificationHandler<T>::Callback callback,
              LNotificationDistributor *part, const WCHAR *id) const {
    if (!part) return;
    const HRESULT registered = handler.Register(callback, RCPtr<LNotificationDistributor>(part), id);
    if (FAILED(registered)) ThrowFailedResult(registered, m_method, m_source, __LINE__);
  }

  // The child `name` of class T, or null; missing is no error.
  template <class T>
  static RCPtr<T> Optional(const LControl &owner, const char16_t *name) {
    return RCPtr<T>(dynamic_cast<T *>(owner.FindChildControl(LControl::String(name)).Get()));
  }

 private:
  [[noreturn]] void Missing(const char16_t *name) const {
    std::string detail = std::string("Null Pointer : ") + m_panel + " couldn't find ";
    for (const char16_t *c = name; *c; ++c) detail += static_cast<char>(*c);
    ThrowException<std::runtime_error>(detail, m_method, m_source, __LINE__);
  }

  const LControl &m_owner;
  const char *m_panel;
  const char *m_method;
  const char *m_source;
};

}  // namespace VN
