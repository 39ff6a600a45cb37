/*
 * Creates and opens named dispatcher objects by sending a request to the daemon over MachineLink
 * and turning the reply into a handle. CreateNamedObject and OpenNamedObject each fill a fixed
 * request body and pass it to Request. Request appends the name, makes the call, and records the
 * new handle's type, slot and access with MachineLink so that later calls can resolve it. Creation
 * also notes mutex ownership and sets the last error that tells a new object from an existing one.
 */
#include "NamedObjects.h"

#include <errhandlingapi.h>
#include <winerror.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <machine/Text.h>

#include "Dispatcher.h"
#include "MachineLink.h"

namespace win32 {

using namespace machine;

namespace {

template <typename Body>
HANDLE Request(Body &body, LPCWSTR name, uint32_t *existed) {
  // A null name becomes an empty view, so nameUnits is 0 and no text follows the body.
  std::u16string_view text = name ? std::u16string_view(name) : std::u16string_view();
  body.nameUnits = static_cast<uint32_t>(text.size());
  // The layout is the body followed by the name's UTF-16 units, with no terminator: a 5-unit name
  // gives sizeof(Body) + 10 bytes.
  std::vector<uint8_t> request(sizeof(Body) + text.size() * sizeof(char16_t));
  std::memcpy(request.data(), &body, sizeof(Body));
  std::copy(text.begin(), text.end(), reinterpret_cast<char16_t *>(request.data() + sizeof(Body)));
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!MachineLink::Get().Call(request.data(), request.size(), reply, &error)) return nullptr;
  // A reply too short to hold an ObjectReply, with no error code, is reported as
  // ERROR_INVALID_PARAMETER.
  if (error != 0 || reply.size() < sizeof(ObjectReply)) {
    SetLastError(error ? error : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto &answer = *reinterpret_cast<const ObjectReply *>(reply.data());
  HANDLE handle = reinterpret_cast<HANDLE>(answer.handle);
  MachineLink::Get().Remember(handle, static_cast<ObjectType>(answer.type), answer.slot, answer.access);
  *existed = answer.existed;
  return handle;
}

}  // namespace

HANDLE CreateNamedObject(ObjectType type, uint32_t flags, LPSECURITY_ATTRIBUTES attributes, LPCWSTR name,
                         uint32_t initialCount, uint32_t maximumCount) {
  CreateObjectRequest body{HeaderFor<CreateObjectRequest>(Op::CreateObject),
                           static_cast<uint32_t>(type),
                           flags,
                           CurrentThreadId(),
                           0,
                           initialCount,
                           maximumCount};
  if (attributes && attributes->bInheritHandle) body.flags |= kInherit;
  uint32_t existed = 0;
  HANDLE handle = Request(body, name, &existed);
  if (!handle) return nullptr;
  HandleTarget target;
  // Ownership is noted only when this call made the mutex; reaching an existing mutex by name with
  // initialOwner records nothing here.
  if (type == ObjectType::Mutex && (flags & kInitialOwner) && !existed &&
      MachineLink::Get().Resolve(handle, type, target))
    NoteMutexOwned(target.slot);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenNamedObject(ObjectType type, DWORD access, BOOL inheritHandle, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  OpenObjectRequest body{HeaderFor<OpenObjectRequest>(Op::OpenObject), static_cast<uint32_t>(type),
                         inheritHandle ? uint32_t{kInherit} : 0u, access, 0};
  uint32_t existed = 0;
  return Request(body, name, &existed);
}

std::u16string WidenName(LPCSTR name) { return name ? ToUtf16(name) : std::u16string(); }

}  // namespace win32
