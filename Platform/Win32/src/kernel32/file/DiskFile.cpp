/*
 * Keeps a table of host descriptors for open disk files. Each one is handed out as the handle
 * kFirstDiskFileHandle + 4 × slot. OpenDiskFile resolves a Windows name through ResolveFilePath,
 * maps the disposition and access mask to open flags, and inserts the descriptor. The read, write
 * and close functions map the handle back to its descriptor under the table's mutex. A slot freed
 * by CloseDiskFile is reused by the next Insert. PlannedFault can make opening or writing fail
 * with its error before any host call is made.
 */
#include "DiskFile.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <winerror.h>

#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/FaultPlan.h>

#include "FilePath.h"

namespace win32 {
namespace {

struct DiskFiles {
  std::mutex lock;
  // The index is the handle's slot.
  std::vector<int> descriptors;  // -1: a free slot
};

DiskFiles &Files() {
  static DiskFiles files;
  return files;
}

// The slot of a disk file handle, or -1.
long SlotOf(HANDLE handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  // For example, kFirstDiskFileHandle + 8 is slot 2. Values below the base, or not a multiple of 4
  // away from it, are rejected.
  if (value < kFirstDiskFileHandle || (value & 3) != 0) return -1;
  uintptr_t slot = (value - kFirstDiskFileHandle) / 4;
  return slot < Files().descriptors.size() ? static_cast<long>(slot) : -1;
}

// The descriptor of an open disk file handle, or -1 (lock held).
int DescriptorOf(HANDLE handle) {
  long slot = SlotOf(handle);
  return slot < 0 ? -1 : Files().descriptors[static_cast<size_t>(slot)];
}

int Descriptor(HANDLE handle) {
  std::lock_guard guard(Files().lock);
  return DescriptorOf(handle);
}

HANDLE Insert(int descriptor) {
  std::lock_guard guard(Files().lock);
  auto &descriptors = Files().descriptors;
  size_t slot = 0;
  while (slot < descriptors.size() && descriptors[slot] >= 0) ++slot;
  if (slot == descriptors.size()) descriptors.push_back(descriptor);
  descriptors[slot] = descriptor;
  return reinterpret_cast<HANDLE>(kFirstDiskFileHandle + slot * 4);
}

// The descriptor for a synchronous transfer, or -1 with the error set for
// overlapped I/O or a null buffer; *done is zeroed first.
int TransferDescriptor(HANDLE file, const void *buffer, DWORD bytes, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  // A null buffer is accepted only when the byte count is zero.
  if (overlapped || (!buffer && bytes)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  int descriptor = Descriptor(file);
  // The same -1 comes back for a handle that was never issued.
  if (descriptor < 0) SetLastError(ERROR_INVALID_HANDLE);  // closed meanwhile
  return descriptor;
}

HANDLE NoHandle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool IsDiskFileHandle(HANDLE handle) { return Descriptor(handle) >= 0; }

HANDLE OpenDiskFile(LPCWSTR name, DWORD access, DWORD disposition) {
  if (DWORD fault = PlannedFault("CreateFileW", name)) return NoHandle(fault);
  const machine::DrivePath path = ResolveFilePath(std::u16string_view(name));
  if (path.error) return NoHandle(path.error);
  if (!path.ParentExists()) return NoHandle(ERROR_PATH_NOT_FOUND);
  const bool exists = path.Exists();
  struct stat info {};
  // An existing directory, or one that cannot be examined, is refused as ERROR_ACCESS_DENIED.
  if (exists && (stat(path.hostPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode))) return NoHandle(ERROR_ACCESS_DENIED);
  int flags = O_CLOEXEC;
  switch (disposition) {
    case CREATE_NEW:
      if (exists) return NoHandle(ERROR_FILE_EXISTS);
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      // Truncation requires write access in the request.
      if (!(access & (GENERIC_WRITE | GENERIC_ALL))) return NoHandle(ERROR_INVALID_PARAMETER);
      flags |= O_TRUNC;
      break;
    default: return NoHandle(ERROR_INVALID_PARAMETER);
  }
  // OPEN_EXISTING and TRUNCATE_EXISTING on a missing file end here.
  if (!exists && !(flags & O_CREAT)) return NoHandle(ERROR_FILE_NOT_FOUND);
  const bool reads = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  // Write access is forced when truncating or creating. For example, CREATE_ALWAYS with only
  // GENERIC_READ on an existing file opens it O_RDWR.
  const bool writes = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) ||
                      (flags & O_TRUNC) || (!exists && (flags & O_CREAT));
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  // Windows has no execute permission: any file may be a program that a
  // process of the machine starts (an extracted installer, for one).
  int descriptor = open(path.hostPath.c_str(), flags, 0755);
  // EEXIST means the file appeared between the Exists check and the open under CREATE_NEW.
  if (descriptor < 0) return NoHandle(errno == EEXIST ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
  // Even on success, the last error reports ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS
  // found the file already there.
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                    : ERROR_SUCCESS);
  return Insert(descriptor);
}

BOOL ReadDiskFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD done, LPOVERLAPPED overlapped) {
  int descriptor = TransferDescriptor(file, buffer, bytes, done, overlapped);
  if (descriptor < 0) return FALSE;
  ssize_t read;
  do read = ::read(descriptor, buffer, bytes);
  while (read < 0 && errno == EINTR);
  if (read < 0) {
    // EBADF here comes from a descriptor opened without read access.
    SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
    return FALSE;
  }
  // A count of zero with TRUE means the end of the file was reached.
  if (done) *done = static_cast<DWORD>(read);
  return TRUE;
}

BOOL WriteDiskFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD done, LPOVERLAPPED overlapped) {
  int descriptor = TransferDescriptor(file, buffer, bytes, done, overlapped);
  if (descriptor < 0) return FALSE;
  if (DWORD fault = PlannedFault("WriteFile")) {
    SetLastError(fault);
    return FALSE;
  }
  DWORD written = 0;
  // Partial writes are continued until every byte is written or an error occurs.
  while (written < bytes) {
    ssize_t step = ::write(descriptor, static_cast<const char *>(buffer) + written, bytes - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) {
      SetLastError(step < 0 && errno == EBADF ? ERROR_ACCESS_DENIED
                   : step < 0 && errno == ENOSPC ? ERROR_HANDLE_DISK_FULL
                                                 : ERROR_WRITE_FAULT);
      // On failure, the bytes already written are still reported through done.
      if (done) *done = written;
      return FALSE;
    }
    written += static_cast<DWORD>(step);
  }
  if (done) *done = written;
  return TRUE;
}

bool CloseDiskFile(HANDLE file) {
  std::lock_guard guard(Files().lock);
  long slot = SlotOf(file);
  // An unknown or already closed handle returns false without touching any descriptor.
  if (slot < 0 || Files().descriptors[static_cast<size_t>(slot)] < 0) return false;
  close(Files().descriptors[static_cast<size_t>(slot)]);
  // The slot is marked free only after close, all under the lock, so Insert cannot reuse it while
  // the close is under way.
  Files().descriptors[static_cast<size_t>(slot)] = -1;
  return true;
}

}  // namespace win32
