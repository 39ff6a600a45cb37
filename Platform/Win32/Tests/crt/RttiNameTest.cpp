/*
 * Checks that RttiTypeName and RttiScopeName spell a std::type_info the way the Windows compiler
 * does: a class or struct keyword, no space after template commas, long for 32-bit ints, __int64
 * for 64-bit ones, wchar_t for char16_t, and const written after the type. RttiScopeName gives the
 * same text without the leading keyword. The empty types below only give typeid names of each
 * shape, including nested templates, pointers, non-type arguments and the anonymous namespace.
 */
#include <platform/RttiName.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace VN {
// The virtual destructor makes LControl polymorphic, so typeid of a reference to it yields the
// dynamic type.
class LControl {
 public:
  virtual ~LControl() = default;
};
class LIBuffer {};
class LNotification {};
template <class T>
class ConstRCPtr {};
template <class T, int N>
class RCPtrQueue {};
template <class C, class O>
class StringT {};
template <class T>
class RectT {};
template <class T, unsigned G, unsigned long S>
class Sized {};
class LThreadPool {
 public:
  struct LWorkerParams {};
};
}  // namespace VN

struct DeclaredStruct {};
namespace {
class Hidden {};
}  // namespace

// Holding type by reference is safe because type_info objects live for the whole program.
struct Spelling {
  const std::type_info &type;
  const char *full;
  const char *scope;
};

TEST(RttiName, SpellsTypesAsWindowsDoes) {
  // Registers the struct keyword for the two struct types before they are named; every other class
  // type in the cases is expected with class.
  RttiDeclareKey(typeid(DeclaredStruct), "struct");
  RttiDeclareKey(typeid(VN::LThreadPool::LWorkerParams), "struct");
  const Spelling cases[] = {
      {typeid(VN::LControl), "class VN::LControl", "VN::LControl"},
      {typeid(VN::ConstRCPtr<VN::LIBuffer>), "class VN::ConstRCPtr<class VN::LIBuffer>",
       "VN::ConstRCPtr<class VN::LIBuffer>"},
      {typeid(VN::RCPtrQueue<VN::LNotification, 256>), "class VN::RCPtrQueue<class VN::LNotification,256>",
       "VN::RCPtrQueue<class VN::LNotification,256>"},
      {typeid(VN::StringT<char16_t, char>), "class VN::StringT<wchar_t,char>", "VN::StringT<wchar_t,char>"},
      {typeid(VN::StringT<char, char16_t>), "class VN::StringT<char,wchar_t>", "VN::StringT<char,wchar_t>"},
      {typeid(VN::RectT<int32_t>), "class VN::RectT<long>", "VN::RectT<long>"},
      {typeid(VN::RectT<int64_t>), "class VN::RectT<__int64>", "VN::RectT<__int64>"},
      {typeid(VN::RectT<uint64_t>), "class VN::RectT<unsigned __int64>", "VN::RectT<unsigned __int64>"},
      {typeid(VN::RectT<unsigned char>), "class VN::RectT<unsigned char>", "VN::RectT<unsigned char>"},
      {typeid(VN::RectT<double>), "class VN::RectT<double>", "VN::RectT<double>"},
      {typeid(VN::Sized<VN::LIBuffer *, 4, 12800>), "class VN::Sized<class VN::LIBuffer *,4,12800>",
       "VN::Sized<class VN::LIBuffer *,4,12800>"},
      {typeid(VN::RectT<const VN::LIBuffer *>), "class VN::RectT<class VN::LIBuffer const *>",
       "VN::RectT<class VN::LIBuffer const *>"},
      {typeid(VN::ConstRCPtr<VN::StringT<char16_t, char>>), "class VN::ConstRCPtr<class VN::StringT<wchar_t,char>>",
       "VN::ConstRCPtr<class VN::StringT<wchar_t,char>>"},
      {typeid(DeclaredStruct), "struct DeclaredStruct", "DeclaredStruct"},
      {typeid(VN::RectT<VN::LThreadPool::LWorkerParams>), "class VN::RectT<struct VN::LThreadPool::LWorkerParams>",
       "VN::RectT<struct VN::LThreadPool::LWorkerParams>"},
      {typeid(Hidden), "class `anonymous namespace'::Hidden", "`anonymous namespace'::Hidden"},
      {typeid(double), "double", "double"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(RttiTypeName(c.type), c.full);
    EXPECT_EQ(RttiScopeName(c.type), c.scope);
  }
}

// typeid of a reference to a polymorphic base names the derived type; the check only searches for
// Derived and leaves the rest of a local type's spelling open.
TEST(RttiName, NamesTheDynamicType) {
  struct Derived : VN::LControl {};
  Derived derived;
  const VN::LControl &base = derived;
  EXPECT_NE(RttiTypeName(typeid(base)).find("Derived"), std::string::npos);
}

// Text the formatter does not read as a type name comes back unchanged.
TEST(RttiName, KeepsWhatItCannotParse) { EXPECT_EQ(RttiFormatDemangled("void (*)(int)"), "void (*)(int)"); }
