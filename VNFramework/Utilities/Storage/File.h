// The framework's file object over a runtime descriptor: open by path with a
// few mode flags, positioned reads and writes, length and truncation, and
// deletion when the last user closes it. Failures throw the runtime-error
// exception.
#pragma once

#include <windows.h>

#include "ObjectBase/Holder.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class File {
 public:
  static constexpr DWORD kReadWrite = 0x20000;
  static constexpr DWORD kExclusive = 0x40000;
  static constexpr DWORD kCreate = 0x80000;
  static constexpr DWORD kDeleteOnClose = 0x100000;

  File(const StringT<WCHAR, char> &first, const StringT<WCHAR, char> &second, DWORD flags);
  virtual ~File();

  virtual LONG Open(const StringT<WCHAR, char> &first, const StringT<WCHAR, char> &second, DWORD flags);
  virtual LONG Close();
  virtual LONG Read(void *buffer, DWORD count, LONG offset);
  virtual LONG Write(const void *buffer, DWORD count, LONG offset);
  virtual LONG Seek(LONG offset, int origin);
  LONG GetLength();
  LONG Trunc(LONG size);

  // A second user of the same descriptor (closing needs the last user).
  File(const File &other);
  File &operator=(const File &) = delete;

 private:
  // The open descriptor; a call on a closed file throws "not open".
  int Descriptor(const char *function, int line) const;
  void PositionAt(LONG offset, const char *function, int line);

  RCPtr<LHolder<int>> m_descriptor;
  StringT<WCHAR, char> m_name;
  StringT<WCHAR, char> m_path;
  DWORD m_flags;
};

}  // namespace VN
