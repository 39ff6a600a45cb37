// Type names spelled as the Windows compiler's run-time type information
// spells them ("class VN::LControl", "VN::RCPtrQueue<class VN::LNotification,256>"),
// so that messages built from type names read the same on every platform.
#pragma once

#include <string>
#include <typeinfo>

#include <win32/export.h>

// The full name of a type, with its class-key: "class VN::LIBuffer", "int".
WINBASEAPI std::string RttiTypeName(const std::type_info &type);

// The name as it prefixes a member: "VN::ConstRCPtr<class VN::LIBuffer>".
WINBASEAPI std::string RttiScopeName(const std::type_info &type);

// Reformats one demangled (Itanium) type name; the two above use it.
WINBASEAPI std::string RttiFormatDemangled(const std::string &demangled);

// The compiler's name tells no class from a struct, union or enum; types
// declared with another key than "class" are registered with it once.
WINBASEAPI void RttiDeclareKey(const std::type_info &type, const char *key);
