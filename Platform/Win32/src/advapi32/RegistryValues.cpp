// Registry values: query (size query, ERROR_MORE_DATA), set, delete and
// enumerate, and the narrow query whose text values come back in UTF-8.
#include <winreg.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include <platform/FaultPlan.h>

#include "NamedObjects.h"
#include "RegistryCall.h"
#include "crt/Utf.h"

using namespace win32;
using machine::Op;

namespace {

// One value as a reply carries it. data points into the reply's bytes, so it is usable only while
// that MachineRequest lives, except where RegQueryValueExA repoints it at its own UTF-8 string.
struct Value {
  DWORD type = 0;
  std::u16string name;
  const uint8_t *data = nullptr;
  DWORD bytes = 0;
};

// The value part of a reply (name first when it carries one).
LONG ReadValue(const MachineRequest &request, Value &value) {
  // The reply is the RegValueReply header, then nameUnits UTF-16 units of name, then dataBytes of
  // data. A reply too short for all three gives ERROR_INVALID_DATA before anything past the header
  // is read. Example: nameUnits 3 and dataBytes 8 need sizeof(answer) + 6 + 8 bytes.
  const auto &answer = *request.Answer<machine::RegValueReply>();
  size_t nameBytes = size_t{answer.nameUnits} * 2;
  if (request.reply().size() < sizeof(answer) + nameBytes + answer.dataBytes) return ERROR_INVALID_DATA;
  const uint8_t *at = request.reply().data() + sizeof(answer);
  value.type = answer.type;
  value.name.assign(reinterpret_cast<const char16_t *>(at), answer.nameUnits);
  value.data = at + nameBytes;
  value.bytes = answer.dataBytes;
  return 0;
}

// The caller's buffer rules: no buffer asks for the size; a short one gets
// ERROR_MORE_DATA and the size.
LONG CopyData(const Value &value, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  if (type) *type = value.type;
  if (!dataBytes) return 0;
  // The full size is written back before the buffer is looked at. For a 10-byte value with
  // *dataBytes 4 and a buffer, the size becomes 10 and the result is ERROR_MORE_DATA; with no
  // buffer, the size becomes 10 and the result is success.
  DWORD room = *dataBytes;
  *dataBytes = value.bytes;
  if (!data) return 0;
  if (room < value.bytes) return ERROR_MORE_DATA;
  std::memcpy(data, value.data, value.bytes);
  return 0;
}

// A query, set or delete of one value; a set carries its type and data.
LONG SendValueRequest(Op op, HKEY key, const std::u16string &name, MachineRequest &request, DWORD type = 0,
                      const BYTE *data = nullptr, DWORD dataBytes = 0) {
  // The key is resolved first, and its error is returned with nothing sent. The body is followed
  // by the name's UTF-16 units, then the data; query and delete pass dataBytes 0. The caller owns
  // request because ReadValue reads the reply from it.
  CallKey target(key);
  if (target.error() != 0) return target.error();
  auto &body = request.Start<machine::RegValueRequest>(op);
  body.key = target.handle();
  body.nameUnits = static_cast<uint32_t>(name.size());
  body.type = type;
  body.dataBytes = dataBytes;
  request.Append(name.data(), name.size() * 2);
  request.Append(data, dataBytes);
  return request.Send();
}

LONG QueryValue(HKEY key, const std::u16string &name, MachineRequest &request, Value &value) {
  LONG error = SendValueRequest(Op::RegQueryValue, key, name, request);
  return error != 0 ? error : ReadValue(request, value);
}

// The types whose data is UTF-16 text, which the narrow query converts.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

extern "C" {

LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataBytes) {
  // A buffer without a size is refused; a size without a buffer is a size query.
  if (reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
  MachineRequest request;
  Value value;
  LONG error = QueryValue(key, TextOf(valueName), request, value);
  return error != 0 ? error : CopyData(value, type, data, dataBytes);
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataBytes) {
  if (reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
  MachineRequest request;
  Value value;
  LONG error = QueryValue(key, WidenName(valueName), request, value);
  if (error != 0) return error;
  // Text is converted before the size rules apply, so the size reported and needed is that of the
  // UTF-8 bytes. value.data then points into narrow, which lives until the return.
  if (!IsText(value.type)) return CopyData(value, type, data, dataBytes);
  std::string narrow = crt::Utf16ToUtf8(reinterpret_cast<const WCHAR *>(value.data), value.bytes / sizeof(WCHAR));
  value.data = reinterpret_cast<const uint8_t *>(narrow.data());
  value.bytes = static_cast<DWORD>(narrow.size());
  return CopyData(value, type, data, dataBytes);
}

LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE *data, DWORD dataBytes) {
  // Null data is allowed only with a size of 0.
  if (!data && dataBytes) return ERROR_NOACCESS;
  if (DWORD fault = win32::PlannedFault("RegSetValueExW", TextOf(valueName))) return static_cast<LSTATUS>(fault);
  MachineRequest request;
  return SendValueRequest(Op::RegSetValue, key, TextOf(valueName), request, type, data, dataBytes);
}

LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  MachineRequest request;
  return SendValueRequest(Op::RegDeleteValue, key, TextOf(valueName), request);
}

LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars, LPDWORD reserved,
                             LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  if (!valueName || !valueNameChars || reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
  MachineRequest request;
  Value value;
  LONG error = SendEnumRequest(Op::RegEnumValue, key, index, request);
  if (error == 0) error = ReadValue(request, value);
  if (error != 0) return error;
  // The name needs room for its terminator. A 5-unit name needs at least 6, else ERROR_MORE_DATA
  // with the count untouched; on success the count is set to 5.
  if (value.name.size() + 1 > *valueNameChars) return ERROR_MORE_DATA;
  std::memcpy(valueName, value.name.data(), value.name.size() * 2);
  valueName[value.name.size()] = 0;
  *valueNameChars = static_cast<DWORD>(value.name.size());
  return CopyData(value, type, data, dataBytes);
}
}
