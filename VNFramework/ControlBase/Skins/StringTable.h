// A table of texts by id: the localised texts of one control, of the
// application or of the framework, and the create parameters of a control
// descriptor. Ids are ordered by the ordinal comparison of UTF-16 code units
// and compared case-sensitively. Tables handed out by the control factory are
// copies: changing one never changes the store.
#pragma once

#include <map>

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/IArray.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

using StringMap = std::map<StringT<WCHAR, char>, StringT<WCHAR, char>>;

struct StringTableEntry {
  StringT<WCHAR, char> id;
  StringT<WCHAR, char> text;
};

class LStringTable : public virtual LRefCountedObject {
 public:
  static RCPtr<LStringTable> Create() { return RCPtr<LStringTable>(new LStringTable()); }
  // A new table holding a copy of the map.
  static RCPtr<LStringTable> CreateFromMap(const StringMap &entries);

  // True and the text when the id exists; false and `text` unchanged otherwise.
  bool Lookup(const WCHAR *id, StringT<WCHAR, char> &text) const;
  // E_INVALIDARG for an empty id; 0 when added; 1 when the text was replaced.
  HRESULT SetString(const StringT<WCHAR, char> &id, const StringT<WCHAR, char> &text);
  // Empties `entries`, then appends every entry whose id begins with the
  // prefix (exactly), in id order. Returns 0.
  HRESULT GetEntriesWithPrefix(const StringT<WCHAR, char> &prefix, IArray<StringTableEntry> &entries) const;
  HRESULT GetAllEntries(IArray<StringTableEntry> &entries) const;

  const StringMap &GetEntries() const { return m_entries; }

 private:
  LStringTable() = default;

  StringMap m_entries;
};

}  // namespace VN
