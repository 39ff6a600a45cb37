// The device's tuning value in the registry: ExpectedCaptureCallbackDelay in
// the device-type key below the package key, which the 64-bit kernel reaches
// in the 32-bit view under Wow6432Node. Registry failures never fail start
// or stop: the value falls back to 1. The value itself is outside input; the
// isochronous layer clamps it where it takes it.
#include <DriverRegistryLayout.h>

#include <cstring>

#include "DeviceContext.h"
#include "PoolTags.h"
#include "TavraDevice.h"

namespace {

// The kernel path is built in a 512-byte buffer, as bounded appends.
constexpr ULONG KeyPathBytes = 512;

class PathBuilder {
 public:
  PathBuilder(WCHAR *buffer, ULONG bytes) : buffer_(buffer), capacity_(bytes / sizeof(WCHAR)) { buffer_[0] = 0; }

  void Append(const WCHAR *text) {
    for (; *text; ++text) Put(*text);
  }
  // The eight hexadecimal digits of the value's bytes in memory order (the
  // value byte-swapped, printed as a number).
  void AppendBytesHex(ULONG value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    ULONG swapped = __builtin_bswap32(value);
    for (int shift = 28; shift >= 0; shift -= 4) Put(static_cast<WCHAR>(digits[(swapped >> shift) & 0xF]));
  }
  bool Fits() const { return fits_; }

 private:
  void Put(WCHAR c) {
    if (length_ + 1 >= capacity_) {
      fits_ = false;
      return;
    }
    buffer_[length_++] = c;
    buffer_[length_] = 0;
  }

  WCHAR *buffer_;
  ULONG capacity_;
  ULONG length_ = 0;
  bool fits_ = true;
};

// The counted form of a NUL-terminated text.
UNICODE_STRING CountedString(const WCHAR *text) {
  USHORT bytes = 0;
  while (text[bytes / sizeof(WCHAR)]) bytes += sizeof(WCHAR);
  return {bytes, static_cast<USHORT>(bytes + sizeof(WCHAR)), const_cast<WCHAR *>(text)};
}

}  // namespace

bool DeviceContext::BuildDeviceKeyPath(WCHAR *path, ULONG bytes) {
  vendorId_ = model_->GetVendorId();
  productId_ = model_->GetProductId();
  PathBuilder builder(path, bytes);
  builder.Append(RegistryLayout::kKernelDriverKeyPath);
  builder.Append(u"\\");
  builder.Append(RegistryLayout::kDeviceTypeKeyPrefix);
  builder.AppendBytesHex(vendorId_);
  builder.AppendBytesHex(productId_);
  builder.Append(RegistryLayout::kDeviceTypeKeySuffix);
  return builder.Fits();
}

// Opens the device-type key for reading, or creates it (only that level:
// without the package key it fails and nothing is created) for writing.
NTSTATUS DeviceContext::OpenDeviceKey(bool create, HANDLE *key) {
  WCHAR path[KeyPathBytes / sizeof(WCHAR)];
  if (!BuildDeviceKeyPath(path, sizeof path)) return STATUS_BUFFER_OVERFLOW;
  UNICODE_STRING name = CountedString(path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  return create ? ZwCreateKey(key, KEY_SET_VALUE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr)
                : ZwOpenKey(key, KEY_READ, &attributes);
}

NTSTATUS DeviceContext::LoadDeviceSettings(LONG *delay) {
  *delay = DefaultCaptureCallbackDelay;
  HANDLE key = nullptr;
  NTSTATUS status = OpenDeviceKey(false, &key);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING valueName = CountedString(RegistryLayout::kExpectedCaptureCallbackDelayValue);
  ULONG length = 0;
  status = ZwQueryValueKey(key, &valueName, KeyValueFullInformation, nullptr, 0, &length);
  if ((status == STATUS_BUFFER_TOO_SMALL || status == STATUS_BUFFER_OVERFLOW) && length != 0) {
    auto *info = static_cast<KEY_VALUE_FULL_INFORMATION *>(ExAllocatePoolWithTag(NonPagedPool, length, DeviceSettingsTag));
    if (!info) {
      status = STATUS_INSUFFICIENT_RESOURCES;
    } else {
      std::memset(info, 0, length);
      ULONG answered = 0;
      status = ZwQueryValueKey(key, &valueName, KeyValueFullInformation, info, length, &answered);
      // Any registry type with at least four data bytes is read as a
      // little-endian 32-bit integer; the data must lie inside the answer.
      if (NT_SUCCESS(status) && answered == length && info->DataLength >= sizeof(LONG) &&
          info->DataOffset <= length - sizeof(LONG))
        std::memcpy(delay, reinterpret_cast<const UCHAR *>(info) + info->DataOffset, sizeof(LONG));
      ExFreePoolWithTag(info, DeviceSettingsTag);
    }
  }
  ZwClose(key);
  return status;
}

NTSTATUS DeviceContext::SaveDeviceSettings(LONG delay) {
  HANDLE key = nullptr;
  NTSTATUS status = OpenDeviceKey(true, &key);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING valueName = CountedString(RegistryLayout::kExpectedCaptureCallbackDelayValue);
  ULONG value = static_cast<ULONG>(delay);
  status = ZwSetValueKey(key, &valueName, 0, REG_DWORD, &value, sizeof value);
  ZwClose(key);
  return status;
}
