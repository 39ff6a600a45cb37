// The C runtime's descriptor file functions over wide (UTF-16) paths, with
// the MSVC names, flag values and results. Paths are Windows paths under
// "C:\", resolved without case. (The MSVC flag headers fcntl.h, share.h and
// sys/stat.h would shadow the host's, so their names live here.)
#pragma once

#include <winnt.h>

#include <cstdint>

typedef int errno_t;

#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

#define _S_IFDIR 0x4000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080

// The host's <sys/stat.h>, which the platform's own sources and tests may
// have included first, spells its time fields as macros; the runtime's
// structure has fields of those names, which hold from here on.
#undef st_atime
#undef st_mtime
#undef st_ctime

// The 64-bit runtime's struct _stat (_stat64i32): 32-bit size, 64-bit times.
struct _stat {
  uint32_t st_dev;
  uint16_t st_ino;
  uint16_t st_mode;
  int16_t st_nlink;
  int16_t st_uid;
  int16_t st_gid;
  uint32_t st_rdev;
  LONG st_size;
  int64_t st_atime;
  int64_t st_mtime;
  int64_t st_ctime;
};
static_assert(sizeof(struct _stat) == 48 && offsetof(struct _stat, st_size) == 20 &&
              offsetof(struct _stat, st_atime) == 24);

extern "C" {
WINBASEAPI errno_t _wsopen_s(int *descriptor, const WCHAR *fileName, int openFlag, int shareFlag, int permission);
WINBASEAPI int _close(int descriptor);
WINBASEAPI LONG _lseek(int descriptor, LONG offset, int origin);
WINBASEAPI int _read(int descriptor, void *buffer, unsigned int count);
WINBASEAPI int _write(int descriptor, const void *buffer, unsigned int count);
WINBASEAPI int _chsize(int descriptor, LONG size);
WINBASEAPI int _commit(int descriptor);
WINBASEAPI int _fstat(int descriptor, struct _stat *status);
WINBASEAPI int _wstat(const WCHAR *path, struct _stat *status);
WINBASEAPI int _wunlink(const WCHAR *fileName);
WINBASEAPI int _wremove(const WCHAR *fileName);
}
