// One value carried where a counted object is required (a notification's
// parameter). Used for bool, int, LONG and double.
#pragma once

#include "ObjectBase/RefCountedObject.h"

namespace VN {

template <class T>
class LHolder : public virtual LRefCountedObject {
 public:
  LHolder() : m_value(new T()) {}
  ~LHolder() override { delete m_value; }
  LHolder(const LHolder &) = delete;
  LHolder &operator=(const LHolder &) = delete;

  static RCPtr<LHolder> Create(T value = T()) {
    RCPtr<LHolder> holder(new LHolder);
    holder->SetValue(value);
    return holder;
  }

  T GetValue() const { return *m_value; }
  void SetValue(T value) { *m_value = value; }

 private:
  T *m_value;
};

}  // namespace VN
