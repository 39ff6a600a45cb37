// The Win32 error a kernel status becomes when a device request returns to
// user mode (what the I/O manager and kernel32 do between them).
#pragma once

#include <cstdint>

#include <ntstatus.h>
#include <winerror.h>

namespace machine {

struct StatusErrorPair {
  NTSTATUS status;
  uint32_t error;
};

inline constexpr StatusErrorPair kStatusErrors[] = {
    {STATUS_SUCCESS, ERROR_SUCCESS},
    {STATUS_PENDING, ERROR_IO_PENDING},
    {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
    {STATUS_NO_MORE_ENTRIES, ERROR_NO_MORE_ITEMS},
    {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
    {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
    {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
    {STATUS_ACCESS_VIOLATION, ERROR_NOACCESS},
    {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
    {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
    {STATUS_NO_SUCH_DEVICE, ERROR_FILE_NOT_FOUND},
    {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
    {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
    {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {STATUS_OBJECT_TYPE_MISMATCH, ERROR_INVALID_HANDLE},
    {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
    {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
    {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
    {STATUS_NOT_FOUND, ERROR_NOT_FOUND},
    {STATUS_PROPSET_NOT_FOUND, ERROR_SET_NOT_FOUND},
    {STATUS_INVALID_BUFFER_SIZE, ERROR_INVALID_USER_BUFFER},
    {STATUS_DEVICE_NOT_CONNECTED, ERROR_DEVICE_NOT_CONNECTED},
    {STATUS_DEVICE_REMOVED, ERROR_DEVICE_REMOVED},
    {STATUS_IO_TIMEOUT, ERROR_SEM_TIMEOUT},
    {STATUS_PIPE_DISCONNECTED, ERROR_PIPE_NOT_CONNECTED},
    {STATUS_PIPE_CLOSING, ERROR_NO_DATA},
    {STATUS_PIPE_CONNECTED, ERROR_PIPE_CONNECTED},
    {STATUS_PIPE_LISTENING, ERROR_PIPE_LISTENING},
    {STATUS_INVALID_PIPE_STATE, ERROR_BAD_PIPE},
    {STATUS_PIPE_BROKEN, ERROR_BROKEN_PIPE},
};

inline uint32_t Win32ErrorOfStatus(NTSTATUS status) {
  for (const StatusErrorPair &pair : kStatusErrors)
    if (pair.status == status) return pair.error;
  return NT_SUCCESS(status) ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

// The status a request that the user side serves itself (a pipe's
// overlapped read) leaves in its OVERLAPPED: the first of the table that
// gives back the same error.
inline NTSTATUS StatusOfWin32Error(uint32_t error) {
  for (const StatusErrorPair &pair : kStatusErrors)
    if (pair.error == error) return pair.status;
  return STATUS_UNSUCCESSFUL;
}

}  // namespace machine
