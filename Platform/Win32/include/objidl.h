// Byte streams: ISequentialStream and IStream, with the structures their
// methods take. Slot order is the declaration order (see unknwn.h).
#pragma once

#include <unknwn.h>

extern WINBASEAPI const IID IID_ISequentialStream;  // {0C733A30-2A1C-11CE-ADE5-00AA0044773A}
extern WINBASEAPI const IID IID_IStream;            // {0000000C-0000-0000-C000-000000000046}

typedef enum tagSTREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 } STREAM_SEEK;

typedef enum tagSTATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 } STATFLAG;

typedef enum tagSTGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 } STGTY;

// The asserts pin the layout: the pointer at 0, type at 8, four bytes of padding so cbSize sits at
// 16, three FILETIMEs from 24 to 48, the two mode words at 48 and 52, clsid at 56, and the last
// two words at 72 and 76, for 80 bytes.
typedef struct tagSTATSTG {
  LPWSTR pwcsName;
  // Holds one of the STGTY values.
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;
static_assert(sizeof(STATSTG) == 80 && offsetof(STATSTG, cbSize) == 16 && offsetof(STATSTG, clsid) == 56);

// After IUnknown's three slots, Read and Write take slots 3 and 4. IStream continues with Seek at
// 5 through Clone at 13, so reordering or inserting a method breaks every caller of an existing
// object.
struct ISequentialStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Read(void *buffer, ULONG bytes, ULONG *read) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const void *buffer, ULONG bytes, ULONG *written) = 0;
};

struct IStream : ISequentialStream {
  // origin takes a STREAM_SEEK value; move is signed, so a negative move goes back from that
  // origin.
  virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream *target, ULARGE_INTEGER bytes, ULARGE_INTEGER *read,
                                           ULARGE_INTEGER *written) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER bytes, DWORD lockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER bytes, DWORD lockType) = 0;
  // flags takes a STATFLAG value.
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG *stat, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IStream **copy) = 0;
};
typedef IStream *LPSTREAM;
