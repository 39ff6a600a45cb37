/*
 * Gives each module a parent link and a first id. Every read and write is forwarded one level up
 * until a module that overrides the operation handles it, or a module with no parent ends the
 * climb with a failure code or an empty value.
 */
#include "ParameterModules/ParameterizedModule.h"

#include <windows.h>

void LParameterizedModule::SetFirstParamID(LParameterizedModule *parent, int firstId, int third) {
  m_parent = parent;
  m_firstParamId = firstId;
  m_third = third;
}

// Defers to GetParamModule, so a subclass that overrides only that method changes both.
VN::ConstRCPtr<LParameterizedModule> LParameterizedModule::GetConstParamModule(int id) { return GetParamModule(id); }

VN::RCPtr<LParameterizedModule> LParameterizedModule::GetParamModule(int) {
  // Ignores the id and wraps this module in a new reference.
  return VN::RCPtr<LParameterizedModule>(this);
}

int LParameterizedModule::SetParamValueLocal(int id, const VN::Variant &value) {
  // Goes to the parent's Child operation rather than its Local one, so a parent can treat writes
  // coming from below apart from its own.
  return m_parent ? m_parent->SetParamValueChild(id, value) : -1;
}

VN::Variant LParameterizedModule::GetParamValueLocal(int id) const {
  return m_parent ? m_parent->GetParamValueChild(id) : VN::Variant();
}

int LParameterizedModule::SetParamValueChild(int id, const VN::Variant &value) {
  return m_parent ? m_parent->SetParamValueChild(id, value) : -1;
}

VN::Variant LParameterizedModule::GetParamValueChild(int id) const {
  return m_parent ? m_parent->GetParamValueChild(id) : VN::Variant();
}

int LParameterizedModule::UpdateParamValue(int id, const VN::Variant &value) {
  // Unlike the Set operations, this one ends at the top with E_FAIL instead of -1.
  return m_parent ? m_parent->UpdateParamValue(id, value) : E_FAIL;
}

VN::Variant LParameterizedModule::GetStoredParamValue(int id) const {
  return m_parent ? m_parent->GetStoredParamValue(id) : VN::Variant();
}
