// Intrusive owning pointers of counted objects. ConstRCPtr gives read access
// and unshares; RCPtr adds write access. Each is one machine word.
#pragma once

#include <typeinfo>
#include <utility>

#include <platform/RttiName.h>

#include "ObjectBase/Exception.h"

namespace VN {

class LRefCountedObject;
template <class T>
class RCPtr;

template <class T>
class ConstRCPtr {
 public:
  ConstRCPtr() = default;
  ConstRCPtr(T *object) : m_p(object) { Init(); }
  ConstRCPtr(const ConstRCPtr &other) : m_p(other.m_p) { Init(); }
  ConstRCPtr(ConstRCPtr &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  // A run-time cast: a held object that is not a T gives a null pointer.
  template <class U>
  ConstRCPtr(const ConstRCPtr<U> &other) : m_p(dynamic_cast<T *>(other.m_p)) {
    Init();
  }
  ~ConstRCPtr() { Reset(); }

  ConstRCPtr &operator=(const ConstRCPtr &other) {
    Assign(other.m_p);
    return *this;
  }
  ConstRCPtr &operator=(ConstRCPtr &&other) noexcept {
    if (this != &other) {
      T *old = std::exchange(m_p, std::exchange(other.m_p, nullptr));
      if (old) old->Release();
    }
    return *this;
  }

  void Reset() {
    if (T *old = std::exchange(m_p, nullptr)) old->Release();
  }

  // Gives this pointer a private copy of an object that others hold too.
  void Unshare() {
    if (!m_p || m_p->GetRefCount() <= 1) return;
    {
      auto copy = m_p->CreateCopy();
      ConstRCPtr converted(copy);
      if (converted.m_p != m_p) Assign(converted.m_p);
    }
    if (!m_p)
      ThrowException<std::logic_error>(RttiTypeName(typeid(T)), RttiScopeName(typeid(ConstRCPtr)) + "::Unshare",
                                       "objectbase\\RefCountedObject", 371);
  }

  const T *Get() const { return m_p; }
  const T *operator->() const { return m_p; }
  const T &operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  bool operator==(const ConstRCPtr &other) const { return m_p == other.m_p; }

 protected:
  // The new reference is taken before the old one is dropped; a failed
  // copy-on-share leaves the old object in place.
  void Assign(T *object) {
    if (object == m_p) return;
    T *old = std::exchange(m_p, object);
    try {
      Init();
    } catch (...) {
      m_p = old;
      throw;
    }
    if (old) old->Release();
  }

  T *m_p = nullptr;

 private:
  template <class U>
  friend class ConstRCPtr;

  // A pointer whose copy-on-share fails holds nothing, so the reference it
  // took is not lost.
  void Init() {
    if (!m_p) return;
    m_p->AddRef();
    if (m_p->IsShareable()) return;
    try {
      Unshare();
    } catch (...) {
      Reset();
      throw;
    }
  }
};

template <class T>
class RCPtr : public ConstRCPtr<T> {
 public:
  RCPtr() = default;
  RCPtr(T *object) : ConstRCPtr<T>(object) {}
  RCPtr(const RCPtr &) = default;
  RCPtr(RCPtr &&) noexcept = default;
  template <class U>
  RCPtr(const RCPtr<U> &other) : ConstRCPtr<T>(other) {}
  RCPtr &operator=(const RCPtr &) = default;
  RCPtr &operator=(RCPtr &&) noexcept = default;

  T *Get() const { return this->m_p; }
  T *operator->() const { return this->m_p; }
  T &operator*() const { return *this->m_p; }
};

}  // namespace VN
