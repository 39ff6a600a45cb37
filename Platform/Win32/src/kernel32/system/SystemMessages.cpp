/*
 * Looks up the English message text for a Win32 error code or an HRESULT in a constant table
 * sorted by code. SystemMessageText first folds an HRESULT of the Win32 facility down to its low
 * 16 bits. It then binary-searches the table with std::lower_bound and returns the text pointer
 * only on an exact code match. A compile-time check built from Sorted and a static_assert proves
 * the table is strictly ascending, which the search depends on. The table is constexpr and nothing
 * is ever written to it, so lookups need no lock and may run from any thread.
 */
#include "SystemMessages.h"

#include <setupapi.h>
#include <synchapi.h>
#include <winerror.h>

#include <algorithm>
#include <iterator>

namespace {

// One row of the table: a code and its UTF-16 text. Both are compile-time constants, so the text
// pointer handed to callers stays valid for the whole life of the program.
struct Message {
  // This is the key the binary search compares. The HRESULT rows store their value cast to DWORD,
  // so they sort as unsigned numbers. The static_assert below then requires them to sit after
  // every smaller plain code and before any larger one.
  DWORD code;
  // Points at a string literal, so no caller frees it or writes to it.
  const char16_t *text;
};

// Sorted by code.
constexpr Message kMessages[] = {
    {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, u"Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, u"The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command.\r\n"},
    {ERROR_BAD_FORMAT, u"An attempt was made to load a program with an incorrect format.\r\n"},
    {ERROR_INVALID_DATA, u"The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_NO_MORE_FILES, u"There are no more files.\r\n"},
    {ERROR_NOT_READY, u"The device is not ready.\r\n"},
    {ERROR_BAD_LENGTH, u"The program issued a command but the command length is incorrect.\r\n"},
    {ERROR_GEN_FAILURE, u"A device attached to the system is not functioning.\r\n"},
    {ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_HANDLE_EOF, u"Reached the end of the file.\r\n"},
    {ERROR_NOT_SUPPORTED, u"The request is not supported.\r\n"},
    {ERROR_BAD_NETPATH, u"The network path was not found.\r\n"},
    {ERROR_FILE_EXISTS, u"The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect.\r\n"},
    {ERROR_BROKEN_PIPE, u"The pipe has been ended.\r\n"},
    {ERROR_CALL_NOT_IMPLEMENTED, u"This function is not supported on this system.\r\n"},
    {ERROR_SEM_TIMEOUT, u"The semaphore timeout period has expired.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_INVALID_LEVEL, u"The system call level is not correct.\r\n"},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found.\r\n"},
    {ERROR_WAIT_NO_CHILDREN, u"There are no child processes to wait for.\r\n"},
    {ERROR_NOT_LOCKED, u"The segment is already unlocked.\r\n"},
    {ERROR_BAD_ARGUMENTS, u"One or more arguments are not correct.\r\n"},
    {ERROR_BAD_PATHNAME, u"The specified path is invalid.\r\n"},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists.\r\n"},
    {ERROR_BAD_EXE_FORMAT, u"%1 is not a valid Win32 application.\r\n"},
    {ERROR_ENVVAR_NOT_FOUND, u"The system could not find the environment option that was entered.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long.\r\n"},
    {ERROR_BAD_PIPE, u"The pipe state is invalid.\r\n"},
    {ERROR_PIPE_BUSY, u"All pipe instances are busy.\r\n"},
    {ERROR_NO_DATA, u"The pipe is being closed.\r\n"},
    {ERROR_PIPE_NOT_CONNECTED, u"No process is on the other end of the pipe.\r\n"},
    {ERROR_MORE_DATA, u"More data is available.\r\n"},
    {WAIT_TIMEOUT, u"The wait operation timed out.\r\n"},
    {ERROR_NO_MORE_ITEMS, u"No more data is available.\r\n"},
    {ERROR_DIRECTORY, u"The directory name is invalid.\r\n"},
    {ERROR_NOT_OWNER, u"Attempt to release mutex not owned by caller.\r\n"},
    {ERROR_TOO_MANY_POSTS, u"Too many posts were made to a semaphore.\r\n"},
    {ERROR_MR_MID_NOT_FOUND,
     u"The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {ERROR_INVALID_ADDRESS, u"Attempt to access invalid address.\r\n"},
    {ERROR_PIPE_CONNECTED, u"There is a process on other end of the pipe.\r\n"},
    {ERROR_PIPE_LISTENING, u"Waiting for a process to open the other end of the pipe.\r\n"},
    {ERROR_OPERATION_ABORTED,
     u"The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {ERROR_IO_INCOMPLETE, u"Overlapped I/O event is not in a signaled state.\r\n"},
    {ERROR_IO_PENDING, u"Overlapped I/O operation is in progress.\r\n"},
    {ERROR_NOACCESS, u"Invalid access to memory location.\r\n"},
    {ERROR_KEY_DELETED, u"Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {ERROR_INVALID_SERVICE_CONTROL, u"The requested control is not valid for this service.\r\n"},
    {ERROR_SERVICE_REQUEST_TIMEOUT,
     u"The service did not respond to the start or control request in a timely fashion.\r\n"},
    {ERROR_SERVICE_ALREADY_RUNNING, u"An instance of the service is already running.\r\n"},
    {ERROR_SERVICE_DISABLED,
     u"The service cannot be started, either because it is disabled or because it has no enabled devices "
     u"associated with it.\r\n"},
    {ERROR_SERVICE_DOES_NOT_EXIST, u"The specified service does not exist as an installed service.\r\n"},
    {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, u"The service cannot accept control messages at this time.\r\n"},
    {ERROR_SERVICE_NOT_ACTIVE, u"The service has not been started.\r\n"},
    {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, u"The service process could not connect to the service controller.\r\n"},
    {ERROR_DATABASE_DOES_NOT_EXIST, u"The database specified does not exist.\r\n"},
    {ERROR_PROCESS_ABORTED, u"The process terminated unexpectedly.\r\n"},
    {ERROR_SERVICE_MARKED_FOR_DELETE, u"The specified service has been marked for deletion.\r\n"},
    {ERROR_SERVICE_EXISTS, u"The specified service already exists.\r\n"},
    {ERROR_DUPLICATE_SERVICE_NAME,
     u"The name is already in use as either a service name or a service display name.\r\n"},
    {ERROR_SERVICE_NOT_IN_EXE,
     u"The executable program that this service is configured to run in does not implement the service.\r\n"},
    {ERROR_DLL_INIT_FAILED, u"A dynamic link library (DLL) initialization routine failed.\r\n"},
    {ERROR_NO_ASSOCIATION, u"No application is associated with the specified file for this operation.\r\n"},
    {ERROR_DEVICE_NOT_CONNECTED, u"The device is not connected.\r\n"},
    {ERROR_NOT_FOUND, u"Element not found.\r\n"},
    {ERROR_UNKNOWN_REVISION, u"The revision level is unknown.\r\n"},
    {ERROR_PRIVILEGE_NOT_HELD, u"A required privilege is not held by the client.\r\n"},
    {ERROR_INVALID_ACL, u"The access control list (ACL) structure is invalid.\r\n"},
    {ERROR_INVALID_SID, u"The security ID structure is invalid.\r\n"},
    {ERROR_INVALID_SECURITY_DESCR, u"The security descriptor structure is invalid.\r\n"},
    {ERROR_BAD_TOKEN_TYPE, u"The type of the token is inappropriate for its attempted use.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle.\r\n"},
    {ERROR_INVALID_CURSOR_HANDLE, u"Invalid cursor handle.\r\n"},
    {ERROR_INVALID_HOOK_HANDLE, u"Invalid hook handle.\r\n"},
    {ERROR_TLW_WITH_WSCHILD, u"Cannot create a top-level child window.\r\n"},
    {ERROR_CANNOT_FIND_WND_CLASS, u"Cannot find window class.\r\n"},
    {ERROR_WINDOW_OF_OTHER_THREAD, u"Invalid window; it belongs to other thread.\r\n"},
    {ERROR_CLASS_ALREADY_EXISTS, u"Class already exists.\r\n"},
    {ERROR_CLASS_DOES_NOT_EXIST, u"Class does not exist.\r\n"},
    {ERROR_CLASS_HAS_WINDOWS, u"Class still has open windows.\r\n"},
    {ERROR_INVALID_INDEX, u"Invalid index.\r\n"},
    {ERROR_INVALID_ICON_HANDLE, u"Invalid icon handle.\r\n"},
    {ERROR_INVALID_THREAD_ID, u"Invalid thread identifier.\r\n"},
    {ERROR_NO_SYSTEM_RESOURCES, u"Insufficient system resources exist to complete the requested service.\r\n"},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired.\r\n"},
    {ERROR_DEVICE_REMOVED, u"The device has been removed.\r\n"},
    {RPC_S_SERVER_UNAVAILABLE, u"The RPC server is unavailable.\r\n"},
    {ERROR_INVALID_USER_BUFFER, u"The supplied user buffer is not valid for the requested operation.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, u"The specified image file did not contain a resource section.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, u"The specified resource type cannot be found in the image file.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, u"The specified resource name cannot be found in the image file.\r\n"},
    {ERROR_DEVICE_IN_USE, u"The device is in use by an active process and cannot be disconnected.\r\n"},
    {ERROR_RESOURCE_LANG_NOT_FOUND, u"The specified resource language ID cannot be found in the image file.\r\n"},
    {static_cast<DWORD>(E_NOTIMPL), u"Not implemented\r\n"},
    {static_cast<DWORD>(E_NOINTERFACE), u"No such interface supported\r\n"},
    {static_cast<DWORD>(E_POINTER), u"Invalid pointer\r\n"},
    {static_cast<DWORD>(E_ABORT), u"Operation aborted\r\n"},
    {static_cast<DWORD>(E_FAIL), u"Unspecified error\r\n"},
    {static_cast<DWORD>(E_UNEXPECTED), u"Catastrophic failure\r\n"},
    {ERROR_NO_DRIVER_SELECTED, u"There is no driver selected for the device information set or element.\r\n"},
    {ERROR_NO_SUCH_DEVINST, u"The device instance does not exist in the hardware tree.\r\n"},
    {ERROR_NO_COMPAT_DRIVERS, u"There are no compatible drivers for this device.\r\n"},
};

// Checks every neighbouring pair, making n-1 comparisons for n rows. It uses ">=" rather than ">"
// so that a duplicate code fails as well. With a duplicate, lower_bound would only ever reach the
// first of the two rows, and the second row's text could never be returned.
constexpr bool Sorted() {
  for (size_t i = 1; i < std::size(kMessages); ++i)
    if (kMessages[i - 1].code >= kMessages[i].code) return false;
  return true;
}
// A row added out of order stops the build here. Without this check the lookup would compile and
// then silently miss codes that lie beyond the misplaced row.
static_assert(Sorted(), "the message table is looked up by binary search");

// An HRESULT of the Win32 facility (0x8007xxxx) carries a Win32 code.
constexpr DWORD kWin32FacilityFailure = 0x80070000;

}  // namespace

namespace win32 {

// Returns nullptr for a code with no row, leaving the caller to choose what to show. A returned
// text may contain "%1" or "%2" inserts, which this function does not fill in.
const char16_t *SystemMessageText(DWORD code) {
  // Only the high half is tested. For example, 0x80070005 becomes 5 and is looked up as that plain
  // Win32 code. Any other HRESULT, such as E_FAIL, keeps all 32 bits and must match a row of its
  // own. The value 0x80070000 itself folds to 0, so it returns the ERROR_SUCCESS text.
  if ((code & 0xFFFF0000) == kWin32FacilityFailure) code &= 0xFFFF;
  // The comparator takes a row first and the wanted code second, which is the argument order
  // lower_bound uses. The search returns the first row whose code is not less than the wanted one,
  // after about log2 of the row count comparisons.
  const Message *found = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                                          [](const Message &message, DWORD wanted) { return message.code < wanted; });
  // When the exact code is missing, lower_bound stops at the next larger code, or at the end if
  // the code is past the largest one. That is why the end test and the equality test are both
  // needed before the text is read.
  return found != std::end(kMessages) && found->code == code ? found->text : nullptr;
}

}  // namespace win32
