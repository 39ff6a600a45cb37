// Contract tests of granted access: every call checks that its handle was
// granted the rights the call needs and fails with ERROR_ACCESS_DENIED
// otherwise, as on Windows; generic rights map to each type's own.
#include <windows.h>

#include <machine/MachineTest.h>

#include <functional>

namespace {

using AccessRightsTest = machine::MachineTest;

// One access probe. call runs the operation under test, and error is the last error it must leave
// when it fails.
struct Case {
  const char *what;
  std::function<bool()> call;  // true when the call succeeded
  DWORD error;                 // ERROR_SUCCESS when it must succeed
};

// The last error is cleared first, so a failure's code comes from the call itself. It is checked
// only on failure, because a successful call may leave any value.
void Check(const Case &c) {
  SetLastError(ERROR_SUCCESS);
  bool succeeded = c.call();
  EXPECT_EQ(succeeded, c.error == ERROR_SUCCESS) << c.what;
  if (!succeeded) {
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

// With a zero timeout, signalled and timed out both count as allowed. Only WAIT_FAILED counts as
// refused, so this probes the right to wait, not the object's state.
bool Waited(HANDLE handle) { return WaitForSingleObject(handle, 0) != WAIT_FAILED; }

TEST_F(AccessRightsTest, EventsAndMutexesAnswerOnlyTheRightsTheyWereOpenedWith) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"AccessEvent");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"AccessMutex");
  ASSERT_TRUE(event && mutex);
  // Each open of the same name yields a handle carrying only the rights asked for. The cases
  // expect GENERIC_WRITE to grant the modify right and GENERIC_EXECUTE to grant SYNCHRONIZE.
  HANDLE eventWaitOnly = OpenEventW(SYNCHRONIZE, FALSE, u"AccessEvent");
  HANDLE eventModifyOnly = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"AccessEvent");
  HANDLE eventGenericWrite = OpenEventW(GENERIC_WRITE, FALSE, u"AccessEvent");
  HANDLE eventGenericExecute = OpenEventW(GENERIC_EXECUTE, FALSE, u"AccessEvent");
  HANDLE eventGenericAll = OpenEventW(GENERIC_ALL, FALSE, u"AccessEvent");
  HANDLE mutexWaitOnly = OpenMutexW(SYNCHRONIZE, FALSE, u"AccessMutex");
  HANDLE mutexModifyOnly = OpenMutexW(MUTEX_MODIFY_STATE, FALSE, u"AccessMutex");
  ASSERT_TRUE(eventWaitOnly && eventModifyOnly && eventGenericWrite && eventGenericExecute && eventGenericAll &&
              mutexWaitOnly && mutexModifyOnly);
  // The cases run in order and share the objects. The mutex is taken through the SYNCHRONIZE
  // handle and then released through the MUTEX_MODIFY_STATE one. This works because ownership
  // belongs to the thread, so the take must come before the two releases.
  const Case cases[] = {
      {"SetEvent, SYNCHRONIZE", [&] { return SetEvent(eventWaitOnly) != FALSE; }, ERROR_ACCESS_DENIED},
      {"ResetEvent, SYNCHRONIZE", [&] { return ResetEvent(eventWaitOnly) != FALSE; }, ERROR_ACCESS_DENIED},
      {"wait, SYNCHRONIZE", [&] { return Waited(eventWaitOnly); }, ERROR_SUCCESS},
      {"SetEvent, EVENT_MODIFY_STATE", [&] { return SetEvent(eventModifyOnly) != FALSE; }, ERROR_SUCCESS},
      {"wait, EVENT_MODIFY_STATE", [&] { return Waited(eventModifyOnly); }, ERROR_ACCESS_DENIED},
      {"SetEvent, GENERIC_WRITE", [&] { return SetEvent(eventGenericWrite) != FALSE; }, ERROR_SUCCESS},
      {"wait, GENERIC_WRITE", [&] { return Waited(eventGenericWrite); }, ERROR_ACCESS_DENIED},
      {"SetEvent, GENERIC_EXECUTE", [&] { return SetEvent(eventGenericExecute) != FALSE; }, ERROR_ACCESS_DENIED},
      {"wait, GENERIC_EXECUTE", [&] { return Waited(eventGenericExecute); }, ERROR_SUCCESS},
      {"ResetEvent, GENERIC_ALL", [&] { return ResetEvent(eventGenericAll) != FALSE; }, ERROR_SUCCESS},
      {"wait, GENERIC_ALL", [&] { return Waited(eventGenericAll); }, ERROR_SUCCESS},
      // The owner itself is refused: access is checked before ownership.
      {"take the mutex, SYNCHRONIZE", [&] { return WaitForSingleObject(mutexWaitOnly, 0) == WAIT_OBJECT_0; },
       ERROR_SUCCESS},
      {"ReleaseMutex, SYNCHRONIZE", [&] { return ReleaseMutex(mutexWaitOnly) != FALSE; }, ERROR_ACCESS_DENIED},
      {"ReleaseMutex, MUTEX_MODIFY_STATE", [&] { return ReleaseMutex(mutexModifyOnly) != FALSE; }, ERROR_SUCCESS},
      {"wait, MUTEX_MODIFY_STATE", [&] { return Waited(mutexModifyOnly); }, ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) Check(c);
  for (HANDLE handle : {event, mutex, eventWaitOnly, eventModifyOnly, eventGenericWrite, eventGenericExecute,
                        eventGenericAll, mutexWaitOnly, mutexModifyOnly})
    CloseHandle(handle);
}

TEST_F(AccessRightsTest, RegistryKeysAnswerOnlyTheRightsTheyWereOpenedWith) {
  HKEY full = nullptr;
  // Creates the child "Existing" with one value. The parent key is then opened three ways with
  // different rights.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\AccessRights\\Existing", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &full, nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(full, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one), ERROR_SUCCESS);
  RegCloseKey(full);
  // Uses EXPECT rather than ASSERT, because this lambda returns a key.
  auto open = [](REGSAM access) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\AccessRights", 0, access, &key), ERROR_SUCCESS);
    return key;
  };
  HKEY read = open(KEY_READ), write = open(KEY_WRITE), setOnly = open(KEY_SET_VALUE);
  // Registry calls return their error instead of setting the last error. Copying the result into
  // the last error lets Check read it like any other call.
  auto status = [](LSTATUS result) {
    SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS;
  };
  // Any key that was opened is closed, and only the status is kept. The cases expect KEY_READ on
  // the parent to open an existing child but to be refused a new one.
  auto create = [&](HKEY parent, LPCWSTR name) {
    HKEY key = nullptr;
    LSTATUS result = RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr);
    if (key) RegCloseKey(key);
    return status(result);
  };
  // data, size and name are buffers shared by the cases that read values and enumerate keys.
  DWORD data = 0, size = sizeof data;
  WCHAR name[64];
  const Case cases[] = {
      {"RegSetValueExW, KEY_READ",
       [&] { return status(RegSetValueExW(read, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), 4)); },
       ERROR_ACCESS_DENIED},
      {"RegDeleteValueW, KEY_READ", [&] { return status(RegDeleteValueW(read, u"v")); }, ERROR_ACCESS_DENIED},
      {"RegCreateKeyExW of a new key, KEY_READ", [&] { return create(read, u"New"); }, ERROR_ACCESS_DENIED},
      {"RegCreateKeyExW of an existing key, KEY_READ", [&] { return create(read, u"Existing"); }, ERROR_SUCCESS},
      {"RegEnumKeyExW, KEY_READ",
       [&] {
         // units holds the buffer size in characters, and the call writes back the length. It is
         // therefore set afresh on each call.
         DWORD units = 64;
         return status(RegEnumKeyExW(read, 0, name, &units, nullptr, nullptr, nullptr, nullptr));
       },
       ERROR_SUCCESS},
      {"RegSetValueExW, KEY_WRITE",
       [&] { return status(RegSetValueExW(write, u"w", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), 4)); },
       ERROR_SUCCESS},
      {"RegQueryValueExW, KEY_WRITE",
       [&] { return status(RegQueryValueExW(write, u"w", nullptr, nullptr, reinterpret_cast<BYTE *>(&data), &size)); },
       ERROR_ACCESS_DENIED},
      {"RegEnumKeyExW, KEY_WRITE",
       [&] {
         DWORD units = 64;
         return status(RegEnumKeyExW(write, 0, name, &units, nullptr, nullptr, nullptr, nullptr));
       },
       ERROR_ACCESS_DENIED},
      {"RegCreateKeyExW of a new key, KEY_WRITE", [&] { return create(write, u"New"); }, ERROR_SUCCESS},
      {"RegNotifyChangeKeyValue, KEY_SET_VALUE",
       [&] {
         // The event is created for the notification request and closed at once, whatever the
         // result. KEY_SET_VALUE lacks the notify right, so the request must be refused.
         HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         LSTATUS result = RegNotifyChangeKeyValue(setOnly, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE);
         CloseHandle(event);
         return status(result);
       },
       ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) Check(c);
  // The subkeys and values created above are left under HKEY_CURRENT_USER. Only the three handles
  // are closed.
  for (HKEY key : {read, write, setOnly}) RegCloseKey(key);
}

// A pipe end reads only when opened for reading and writes only when
// opened for writing.
TEST_F(AccessRightsTest, PipeEndsReadAndWriteOnlyAsOpened) {
  const WCHAR *name = u"\\\\.\\pipe\\AccessRightsTest";
  // One duplex instance with 4096-byte buffers, so the one-byte write below completes without a
  // reader.
  HANDLE server = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096,
                                   4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // The client end is opened for writing only, through the single instance.
  HANDLE client = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
  char byte = 'x';
  DWORD moved = 0;
  // The write must succeed and the read be refused. A wait is allowed because GENERIC_WRITE on a
  // file includes SYNCHRONIZE.
  const Case cases[] = {
      {"WriteFile, GENERIC_WRITE", [&] { return WriteFile(client, &byte, 1, &moved, nullptr) != FALSE; },
       ERROR_SUCCESS},
      {"ReadFile, GENERIC_WRITE", [&] { return ReadFile(client, &byte, 1, &moved, nullptr) != FALSE; },
       ERROR_ACCESS_DENIED},
      {"wait, GENERIC_WRITE", [&] { return Waited(client); }, ERROR_SUCCESS},
  };
  for (const Case &c : cases) Check(c);
  CloseHandle(client);
  CloseHandle(server);
}

}  // namespace
