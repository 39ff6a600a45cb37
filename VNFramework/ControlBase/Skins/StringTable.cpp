/*
 * Implements the string table over a std::map keyed by id. Lookups, inserts and prefix scans rely
 * on the map's key ordering.
 */
#include "ControlBase/Skins/StringTable.h"

namespace VN {

RCPtr<LStringTable> LStringTable::CreateFromMap(const StringMap &entries) {
  RCPtr<LStringTable> table = Create();
  table->m_entries = entries;
  return table;
}

bool LStringTable::Lookup(const WCHAR *id, StringT<WCHAR, char> &text) const {
  const auto found = m_entries.find(StringT<WCHAR, char>(id));
  if (found == m_entries.end()) return false;
  text = found->second;
  return true;
}

HRESULT LStringTable::SetString(const StringT<WCHAR, char> &id, const StringT<WCHAR, char> &text) {
  if (id.IsEmpty()) return E_INVALIDARG;
  // insert_or_assign reports through `added` whether the id was new, which picks S_OK or S_FALSE.
  const auto [entry, added] = m_entries.insert_or_assign(id, text);
  return added ? S_OK : S_FALSE;
}

HRESULT LStringTable::GetEntriesWithPrefix(const StringT<WCHAR, char> &prefix,
                                           IArray<StringTableEntry> &entries) const {
  entries.RemoveAll();
  const int length = prefix.GetLength();
  // lower_bound gives the first id not less than the prefix. In an ordered map, every id that
  // starts with the prefix follows contiguously from there, so the first mismatch ends the scan.
  for (auto entry = m_entries.lower_bound(prefix); entry != m_entries.end(); ++entry) {
    if (!(entry->first.Left(length) == prefix)) break;
    entries.Add(StringTableEntry{entry->first, entry->second});
  }
  return S_OK;
}

HRESULT LStringTable::GetAllEntries(IArray<StringTableEntry> &entries) const {
  entries.RemoveAll();
  for (const auto &[id, text] : m_entries) entries.Add(StringTableEntry{id, text});
  return S_OK;
}

}  // namespace VN
