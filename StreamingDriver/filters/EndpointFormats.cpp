/*
 * Rewrites the saved default formats of the capture and render audio endpoints whose device id
 * matches a hardware-id prefix, so that they use 32-bit containers at a given rate. Rewrite
 * allocates three paged buffers and passes them to RewriteRoot for each root. RewriteRoot
 * enumerates the endpoint subkeys and builds each "<root>\<name>\Properties" path for
 * RewriteEndpoint. RewriteEndpoint reads the device id and both format values in one registry
 * query, and RewriteFormat updates each matching format that differs. The result is the status
 * from the last root.
 */
#include "EndpointFormats.h"

#include <ksmedia.h>

#include <cstring>

#include "PoolTags.h"
#include "WideStrings.h"

namespace EndpointFormats {

namespace {

constexpr const WCHAR *Roots[] = {
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture",
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render",
};
constexpr WCHAR DeviceIdValue[] = u"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
constexpr const WCHAR *FormatValues[] = {u"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0",
                                         u"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0"};
// Valid bits for format value `which`: 32 for the first and 24 for the second, both in 32-bit
// containers.
constexpr USHORT ValidBits[] = {32, 24};
constexpr ULONG RootAccess = 0x2001F;
constexpr ULONG EnumerationBytes = 536;
constexpr ULONG StringBytes = 350;
// A format value's buffer: its first LONG says +64, so the query returns
// the length, the type and at most 56 data bytes.
constexpr LONG FormatBufferBytes = 64;
// The bytes ahead of the WAVEFORMATEXTENSIBLE in a format value; FormatBytes is the shortest value
// that holds a whole format after them.
constexpr ULONG LeadingBytes = 8;
constexpr ULONG FormatBytes = LeadingBytes + sizeof(WAVEFORMATEXTENSIBLE);

// The size field goes in holding 64 and is read back as the value's data length; writes start at
// `data`.
struct FormatBuffer {
  LONG size;
  ULONG type;
  UCHAR data[FormatBufferBytes - 2 * sizeof(ULONG)];
};
static_assert(sizeof(FormatBuffer) == FormatBufferBytes);

// Wraps the string without copying it; Length and MaximumLength both leave out the terminator.
UNICODE_STRING View(const WCHAR *text) {
  USHORT bytes = 0;
  while (text[bytes / sizeof(WCHAR)] != 0) bytes = static_cast<USHORT>(bytes + sizeof(WCHAR));
  return {bytes, bytes, const_cast<PWSTR>(text)};
}

// Rewrites one format value when it is due; the status of the write, or
// `status` when nothing was written. A value the query skipped still says
// +64 in its first LONG, which no value that fit can (at most 56 bytes).
NTSTATUS RewriteFormat(const WCHAR *path, ULONG which, FormatBuffer &buffer, ULONG rate, NTSTATUS status) {
  auto length = static_cast<ULONG>(buffer.size);
  // An unqueried buffer still holds 64, which is more than the 56 data bytes, so it is skipped
  // here.
  if (length < FormatBytes || length > sizeof buffer.data) return status;
  WAVEFORMATEXTENSIBLE format;
  std::memcpy(&format, buffer.data + LeadingBytes, sizeof format);
  // A rateless value, or one already 32-bit at `rate`, is left untouched and the incoming status
  // passes through.
  if (format.Format.nSamplesPerSec == 0 || (format.Format.nSamplesPerSec == rate && format.Format.wBitsPerSample == 32))
    return status;
  // For example, 2 channels at 48000 Hz give nBlockAlign 8 and nAvgBytesPerSec 384000.
  format.Format.nBlockAlign = static_cast<WORD>(format.Format.nChannels * 4);
  format.Format.wBitsPerSample = 32;
  format.Samples.wValidBitsPerSample = ValidBits[which];
  format.Format.nSamplesPerSec = rate;
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
  std::memcpy(buffer.data + LeadingBytes, &format, sizeof format);
  // Written back with the queried type and length, so any bytes after the format stay as they were
  // read.
  return RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, path, FormatValues[which], buffer.type, buffer.data, length);
}

NTSTATUS RewriteEndpoint(const WCHAR *prefix, const WCHAR *path, WCHAR *deviceId, ULONG rate, NTSTATUS status) {
  // The last character stays a terminator for the match.
  UNICODE_STRING id{0, static_cast<USHORT>(StringBytes - sizeof(WCHAR)), deviceId};
  // Zeroing keeps a short id terminated for the prefix match.
  std::memset(deviceId, 0, StringBytes);
  FormatBuffer formats[2];
  RTL_QUERY_REGISTRY_TABLE table[4] = {};
  table[0] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(DeviceIdValue), &id, REG_NONE, nullptr, 0};
  for (ULONG i = 0; i < 2; ++i) {
    std::memset(&formats[i], 0, sizeof formats[i]);
    formats[i].size = FormatBufferBytes;
    table[1 + i] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(FormatValues[i]), &formats[i], REG_NONE,
                    nullptr, 0};
  }
  status = RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, path, table, nullptr, nullptr);
  // The id is "{n}." followed by the device's hardware id.
  if (!NT_SUCCESS(status) || id.Length < 4 * sizeof(WCHAR) || !MatchWideNoCase(prefix, deviceId + 4)) return status;
  // Each call returns either its own write status or the one passed in, so the last write decides.
  for (ULONG i = 0; i < 2; ++i) status = RewriteFormat(path, i, formats[i], rate, status);
  return status;
}

NTSTATUS RewriteRoot(const WCHAR *prefix, const WCHAR *root, PKEY_BASIC_INFORMATION entry, WCHAR *path,
                     WCHAR *deviceId, ULONG rate) {
  UNICODE_STRING name = View(root);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE key = nullptr;
  NTSTATUS status = ZwOpenKey(&key, RootAccess, &attributes);
  if (!NT_SUCCESS(status)) return status;
  ULONG length = 0;
  // The loop ends only when ZwEnumerateKey fails, and that failure becomes the root's status.
  for (ULONG index = 0;; ++index) {
    std::memset(entry, 0, EnumerationBytes);
    // Room for the name's terminator past what the call may write.
    status = ZwEnumerateKey(key, index, KeyBasicInformation, entry, EnumerationBytes - sizeof(WCHAR), &length);
    if (!NT_SUCCESS(status)) break;
    entry->Name[entry->NameLength / sizeof(WCHAR)] = 0;
    // An endpoint whose path would not fit in StringBytes is skipped.
    if (CopyWideString(path, StringBytes, root) != STATUS_SUCCESS ||
        AppendWideString(path, StringBytes, u"\\") != STATUS_SUCCESS ||
        AppendWideString(path, StringBytes, entry->Name) != STATUS_SUCCESS ||
        AppendWideString(path, StringBytes, u"\\Properties") != STATUS_SUCCESS)
      continue;
    status = RewriteEndpoint(prefix, path, deviceId, rate, status);
  }
  ZwClose(key);
  return status;
}

}  // namespace

NTSTATUS Rewrite(const WCHAR *hardwareIdPrefix, ULONG rate) {
  // The registry routines and paged buffers used here require a caller below DISPATCH_LEVEL.
  PAGED_CODE();
  if (hardwareIdPrefix == nullptr || *hardwareIdPrefix == 0) return STATUS_UNSUCCESSFUL;
  auto *entry = static_cast<PKEY_BASIC_INFORMATION>(ExAllocatePoolWithTag(PagedPool, EnumerationBytes, KeyEnumerationTag));
  auto *path = static_cast<WCHAR *>(ExAllocatePoolWithTag(PagedPool, StringBytes, EndpointStringTag));
  auto *deviceId = static_cast<WCHAR *>(ExAllocatePoolWithTag(PagedPool, StringBytes, EndpointStringTag));
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  // If any allocation fails, no registry work is done; each buffer that was allocated is still
  // freed.
  if (entry != nullptr && path != nullptr && deviceId != nullptr)
    for (const WCHAR *root : Roots) status = RewriteRoot(hardwareIdPrefix, root, entry, path, deviceId, rate);
  if (entry != nullptr) ExFreePoolWithTag(entry, KeyEnumerationTag);
  if (path != nullptr) ExFreePoolWithTag(path, EndpointStringTag);
  if (deviceId != nullptr) ExFreePoolWithTag(deviceId, EndpointStringTag);
  return status;
}

}  // namespace EndpointFormats

