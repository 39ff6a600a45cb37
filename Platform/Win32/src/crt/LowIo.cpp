// The runtime's descriptor functions over host descriptors. Errors set errno
// to the runtime's values (the host's share them for these cases) and answer
// -1, or the errno for _wsopen_s.
#include <corecrt_io.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <winerror.h>

#include "FilePath.h"

// The host's stat header spells its time fields as macros; the runtime's
// structure has fields of those names.
#undef st_atime
#undef st_mtime
#undef st_ctime

namespace {

// An unresolvable path becomes ENOENT (missing), EACCES (a link on the
// way) or EINVAL (a malformed name).
bool HostPath(const WCHAR *fileName, std::string &path, bool create) {
  if (!fileName) {
    errno = EINVAL;
    return false;
  }
  machine::DrivePath resolved = win32::ResolveFilePath(std::u16string_view(fileName));
  if (resolved.error != 0) {
    errno = resolved.error == ERROR_ACCESS_DENIED ? EACCES : resolved.error == ERROR_NOT_READY ? ENOENT : EINVAL;
    return false;
  }
  if (!(create ? resolved.ParentExists() : resolved.Exists())) {
    errno = ENOENT;
    return false;
  }
  path = resolved.hostPath;
  return true;
}

void StatusOf(const struct stat &host, struct _stat &out) {
  out = {};
  out.st_dev = static_cast<uint32_t>(host.st_dev);
  out.st_mode = static_cast<uint16_t>((S_ISDIR(host.st_mode) ? _S_IFDIR : _S_IFREG) | _S_IREAD |
                                      ((host.st_mode & S_IWUSR) ? _S_IWRITE : 0));
  out.st_nlink = static_cast<int16_t>(host.st_nlink);
  out.st_size = static_cast<LONG>(host.st_size);
  out.st_atime = host.st_atim.tv_sec;
  out.st_mtime = host.st_mtim.tv_sec;
  out.st_ctime = host.st_ctim.tv_sec;
}

// Sizes above 2 GiB - 1 do not fit the 32-bit results (LONG is 32 bits;
// the host's LONG_MAX is its long's).
constexpr off_t kLongMax = std::numeric_limits<LONG>::max();
int CheckedStatus(const struct stat &host, struct _stat *status) {
  if (!status) {
    errno = EINVAL;
    return -1;
  }
  if (host.st_size > kLongMax) {
    errno = EOVERFLOW;
    return -1;
  }
  StatusOf(host, *status);
  return 0;
}

}  // namespace

extern "C" {

errno_t _wsopen_s(int *descriptor, const WCHAR *fileName, int openFlag, int shareFlag, int permission) {
  if (!descriptor) return EINVAL;
  *descriptor = -1;
  if (shareFlag != _SH_DENYNO && shareFlag != _SH_DENYRW && shareFlag != _SH_DENYWR && shareFlag != _SH_DENYRD)
    return errno = EINVAL;
  std::string path;
  if (!HostPath(fileName, path, openFlag & _O_CREAT)) return errno;
  int flags = O_CLOEXEC;
  switch (openFlag & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_WRONLY:
      flags |= O_WRONLY;
      break;
    case _O_RDWR:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
  }
  if (openFlag & _O_CREAT) flags |= O_CREAT;
  if (openFlag & _O_EXCL) flags |= O_EXCL;
  if (openFlag & _O_TRUNC) flags |= O_TRUNC;
  if (openFlag & _O_APPEND) flags |= O_APPEND;
  // Windows has no execute permission: any file may be a program that a
  // process of the machine starts (an installer writes programs this way).
  mode_t mode = (permission & _S_IWRITE) ? 0755 : 0555;
  int fd = open(path.c_str(), flags, mode);
  if (fd < 0) return errno;
  struct stat host {};
  if (fstat(fd, &host) == 0 && S_ISDIR(host.st_mode)) {
    close(fd);
    return errno = EACCES;
  }
  *descriptor = fd;
  return 0;
}

int _close(int descriptor) { return close(descriptor) == 0 ? 0 : -1; }

LONG _lseek(int descriptor, LONG offset, int origin) {
  off_t position = lseek(descriptor, offset, origin);
  if (position < 0) return -1;
  if (position > kLongMax) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<LONG>(position);
}

int _read(int descriptor, void *buffer, unsigned int count) {
  if (count > INT_MAX) {
    errno = EINVAL;
    return -1;
  }
  ssize_t got;
  do {
    got = read(descriptor, buffer, count);
  } while (got < 0 && errno == EINTR);
  return static_cast<int>(got);
}

int _write(int descriptor, const void *buffer, unsigned int count) {
  if (count > INT_MAX) {
    errno = EINVAL;
    return -1;
  }
  size_t done = 0;
  while (done < count) {
    ssize_t put = write(descriptor, static_cast<const char *>(buffer) + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return done ? static_cast<int>(done) : -1;
    done += static_cast<size_t>(put);
  }
  return static_cast<int>(done);
}

int _chsize(int descriptor, LONG size) {
  if (size < 0) {
    errno = EINVAL;
    return -1;
  }
  return ftruncate(descriptor, size) == 0 ? 0 : -1;
}

int _commit(int descriptor) { return fsync(descriptor) == 0 ? 0 : -1; }

int _fstat(int descriptor, struct _stat *status) {
  struct stat host {};
  if (fstat(descriptor, &host) != 0) return -1;
  return CheckedStatus(host, status);
}

int _wstat(const WCHAR *path, struct _stat *status) {
  std::string host;
  struct stat info {};
  if (!HostPath(path, host, false) || stat(host.c_str(), &info) != 0) return -1;
  return CheckedStatus(info, status);
}

int _wunlink(const WCHAR *fileName) {
  std::string path;
  if (!HostPath(fileName, path, false)) return -1;
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EACCES;
    return -1;
  }
  return unlink(path.c_str()) == 0 ? 0 : -1;
}

int _wremove(const WCHAR *fileName) { return _wunlink(fileName); }
}
