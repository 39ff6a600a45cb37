/*
 * Wraps a runtime file descriptor in a counted holder that copies of a File share. Open builds the
 * path from one or two parts and maps the mode flags onto the runtime's open flags; Read and Write
 * first position the descriptor, then transfer. Close acts only for the last holder, closing the
 * descriptor and deleting the file when asked. Failures go through Fail, which throws a runtime
 * error naming the function and line it is given.
 */
#include "Utilities/Storage/File.h"

#include <corecrt_io.h>

#include <cstdio>
#include <stdexcept>

#include "ObjectBase/Exception.h"

namespace VN {

namespace {

constexpr const char *kFileSource = "Utilities\\Storage\\VNFile";

[[noreturn]] void Fail(const char *detail, const char *function, int line) {
  ThrowException<std::runtime_error>(detail, function, kFileSource, line);
}

}  // namespace

File::File(const StringT<WCHAR, char> &first, const StringT<WCHAR, char> &second, DWORD flags) : m_flags(flags) {
  Open(first, second, flags);
}

File::File(const File &other)
    : m_descriptor(other.m_descriptor), m_name(other.m_name), m_path(other.m_path), m_flags(other.m_flags) {}

File::~File() { Close(); }

LONG File::Open(const StringT<WCHAR, char> &first, const StringT<WCHAR, char> &second, DWORD flags) {
  // An open file returns 1 and keeps its path and flags.
  if (m_descriptor) return 1;
  if (!second.IsEmpty()) {
    m_name = second;
    // A first part dir and a second part a.bin give the path dir\a.bin.
    m_path = first + StringT<WCHAR, char>(u"\\") + second;
  } else {
    if (first.IsEmpty()) Fail("invalid pathname", "VN::File::Open", 296);
    m_path = first;
  }
  m_flags = flags;
  int openFlags = _O_BINARY | ((flags & kReadWrite) ? _O_RDWR : _O_RDONLY);
  // kExclusive has effect only together with kCreate.
  if (flags & kCreate) openFlags |= _O_CREAT | ((flags & kExclusive) ? _O_EXCL : 0);
  int descriptor = -1;
  if (_wsopen_s(&descriptor, m_path.GetChars(), openFlags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
    Fail("open", "VN::File::Open", 424);
  m_descriptor = LHolder<int>::Create(descriptor);
  return 0;
}

LONG File::Close() {
  // While another copy holds the descriptor, this call returns 0 and closes nothing.
  if (!m_descriptor || m_descriptor->GetRefCount() != 1) return 0;
  _close(m_descriptor->GetValue());
  if (m_flags & kDeleteOnClose) _wunlink(m_path.GetChars());
  m_descriptor.Reset();
  return 0;
}

// Calls on a closed file throw rather than touch a descriptor that is not
// there.
int File::Descriptor(const char *function, int line) const {
  if (!m_descriptor) Fail("file is not open", function, line);
  return m_descriptor->GetValue();
}

void File::PositionAt(LONG offset, const char *function, int line) {
  // An offset of -1 keeps the current position; any other offset must be reached exactly.
  if (offset != -1 && _lseek(Descriptor(function, line), offset, SEEK_SET) != offset) Fail("lseek", function, line);
}

LONG File::Read(void *buffer, DWORD count, LONG offset) {
  PositionAt(offset, "VN::File::Read", 478);
  int got = _read(Descriptor("VN::File::Read", 505), buffer, count);
  if (got == -1) Fail("read", "VN::File::Read", 505);
  return got;
}

LONG File::Write(const void *buffer, DWORD count, LONG offset) {
  if (!(m_flags & kReadWrite)) Fail("file is read only", "VN::File::Write", 600);
  PositionAt(offset, "VN::File::Write", 609);
  int put = _write(Descriptor("VN::File::Write", 645), buffer, count);
  if (put == -1) Fail("write", "VN::File::Write", 645);
  return put;
}

LONG File::Seek(LONG offset, int origin) {
  // Unlike the other calls, a closed file gives -1 here rather than throwing.
  return m_descriptor ? _lseek(m_descriptor->GetValue(), offset, origin) : -1;
}

LONG File::GetLength() {
  struct _stat status {};
  if (_fstat(Descriptor("VN::File::GetLength", 115), &status) != 0) Fail("fstat", "VN::File::GetLength", 115);
  return status.st_size;
}

LONG File::Trunc(LONG size) {
  if (!(m_flags & kReadWrite)) Fail("file is read only", "VN::File::Trunc", 145);
  if (_chsize(Descriptor("VN::File::Trunc", 259), size) == -1) Fail("ftruncate", "VN::File::Trunc", 259);
  return 0;
}

}  // namespace VN
