// Reading the device's descriptors: the device descriptor, the two strings
// and every configuration descriptor, each checked before it is kept.
#include <cstring>
#include <utility>

#include "PoolTags.h"
#include "UsbDescriptorWalk.h"
#include "UsbPipeLayer.h"

namespace {

// This language ID is used for both string reads.
constexpr USHORT EnglishUs = 0x0409;
constexpr ULONG StringProbeBytes = 4;

// Recipients 0, 1 and 2 map to device, interface and endpoint. Any other value gives 0xFFFF, which
// GetDescriptor refuses before it allocates.
USHORT FunctionForRecipient(ULONG recipient) {
  switch (recipient) {
    case 0:
      return URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    case 1:
      return URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE;
    case 2:
      return URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT;
    default:
      return 0xFFFF;
  }
}

// Every descriptor of a configuration is whole, inside wTotalLength and at
// least as long as its standard layout.
bool IsWellFormed(const USB_CONFIGURATION_DESCRIPTOR *c) {
  UsbDescriptorWalk walk(c, c);
  while (const USB_COMMON_DESCRIPTOR *d = walk.Next()) {
    // Only interface and endpoint descriptors get a minimum-size check in this loop.
    if (d->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE && d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR))
      return false;
    if (d->bDescriptorType == USB_ENDPOINT_DESCRIPTOR_TYPE && d->bLength < sizeof(USB_ENDPOINT_DESCRIPTOR))
      return false;
  }
  return !walk.Broken();
}

}  // namespace

// Makes up to retries + 1 attempts; with DescriptorRetries = 10 that is 11. The URB is rebuilt
// each time because the bus overwrites TransferBufferLength. On success the caller owns a
// DescriptorTag buffer; on failure it gets the last status.
NTSTATUS UsbPipeLayer::GetDescriptor(ULONG recipient, UCHAR type, UCHAR index, USHORT language, ULONG retries,
                                     ULONG length, PUCHAR *out) {
  *out = nullptr;
  USHORT function = FunctionForRecipient(recipient);
  if (function == 0xFFFF) return STATUS_INVALID_PARAMETER;
  auto *buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, length, DescriptorTag));
  auto *urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), UrbTag));
  if (buffer == nullptr || urb == nullptr) {
    if (buffer != nullptr) ExFreePoolWithTag(buffer, DescriptorTag);
    if (urb != nullptr) ExFreePoolWithTag(urb, UrbTag);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  for (ULONG attempt = 0; attempt <= retries; ++attempt) {
    std::memset(urb, 0, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    auto &request = urb->UrbControlDescriptorRequest;
    request.Hdr.Length = sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST);
    request.Hdr.Function = function;
    request.TransferBuffer = buffer;
    request.TransferBufferLength = length;
    request.DescriptorType = type;
    request.Index = index;
    request.LanguageId = language;
    status = SubmitUrbSync(urb);
    if (!NT_SUCCESS(status)) continue;
    // A reply counts only if it filled exactly `length` bytes with the requested type in byte 1;
    // length >= 2 guards that read. String replies are accepted after any successful transfer,
    // even short ones.
    bool whole = request.TransferBufferLength == length && length >= 2 && buffer[1] == type;
    if (whole || type == USB_STRING_DESCRIPTOR_TYPE) break;
    status = STATUS_DEVICE_DATA_ERROR;
  }
  ExFreePoolWithTag(urb, UrbTag);
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(buffer, DescriptorTag);
    return status;
  }
  *out = buffer;
  return STATUS_SUCCESS;
}

NTSTATUS UsbPipeLayer::ReadDescriptors() {
  PUCHAR device;
  NTSTATUS status =
      GetDescriptor(0, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, DescriptorRetries, sizeof(USB_DEVICE_DESCRIPTOR), &device);
  if (!NT_SUCCESS(status)) return status;
  // The previous device descriptor is replaced only after a new one was read.
  if (deviceDescriptor_ != nullptr) ExFreePoolWithTag(deviceDescriptor_, DescriptorTag);
  deviceDescriptor_ = reinterpret_cast<PUSB_DEVICE_DESCRIPTOR>(device);
  struct StringRead {
    UCHAR index;
    ULONG extra;
    PUSB_STRING_DESCRIPTOR *out;
  };
  for (auto [index, extra, out] : {StringRead{deviceDescriptor_->iManufacturer, 2, &manufacturer_},
                                   StringRead{deviceDescriptor_->iProduct, 4, &product_}}) {
    if (*out != nullptr) ExFreePool(std::exchange(*out, nullptr));
    // A failed string read stores a zeroed 4-byte PagedPool placeholder instead, so both pointers
    // are non-null afterwards unless that allocation failed. This is why ReleaseDescriptors frees
    // them untagged.
    if (!NT_SUCCESS(ReadString(index, extra, out))) {
      *out = static_cast<PUSB_STRING_DESCRIPTOR>(ExAllocatePoolWithTag(PagedPool, StringProbeBytes, PipeTag));
      if (*out == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
      std::memset(*out, 0, StringProbeBytes);
    }
  }
  // The configuration table has four entries; further configurations are
  // not read.
  ULONG count = deviceDescriptor_->bNumConfigurations < MaxConfigurations ? deviceDescriptor_->bNumConfigurations
                                                                          : MaxConfigurations;
  // The first configuration that fails stops the loop; those already read stay stored.
  for (ULONG i = 0; i < count; ++i) {
    status = ReadConfiguration(static_cast<UCHAR>(i));
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

// A string is read in two steps: 4 bytes to learn bLength, then the whole
// descriptor with `extra` bytes of room, kept NUL-terminated after its last
// whole character. Index 0 names no string.
NTSTATUS UsbPipeLayer::ReadString(UCHAR index, ULONG extra, PUSB_STRING_DESCRIPTOR *out) {
  if (index == 0) return STATUS_UNSUCCESSFUL;
  PUCHAR probe;
  NTSTATUS status =
      GetDescriptor(0, USB_STRING_DESCRIPTOR_TYPE, index, EnglishUs, DescriptorRetries, StringProbeBytes, &probe);
  if (!NT_SUCCESS(status)) return status;
  ULONG length = probe[0];
  ExFreePoolWithTag(probe, DescriptorTag);
  // A bLength below 2 cannot even hold the descriptor's own header.
  if (length < 2) return STATUS_DEVICE_DATA_ERROR;
  PUCHAR whole;
  status = GetDescriptor(0, USB_STRING_DESCRIPTOR_TYPE, index, EnglishUs, DescriptorRetries, length + extra, &whole);
  if (!NT_SUCCESS(status)) return status;
  // With bLength 11, end = 2 + 2 x 4 = 10, so the half character at byte 10 is overwritten by the
  // terminator. The buffer has 11 + extra bytes, so with an extra of at least 2, writing bytes end
  // and end + 1 stays inside it; for bLength 12 and extra 2 these are bytes 12 and 13 of 14.
  ULONG end = 2 + 2 * ((length - 2) / 2);
  whole[end] = 0;
  whole[end + 1] = 0;
  *out = reinterpret_cast<PUSB_STRING_DESCRIPTOR>(whole);
  return STATUS_SUCCESS;
}

// Its 9-byte head, then the whole configuration; a configuration that claims
// another length the second time, or holds a broken descriptor, is refused.
NTSTATUS UsbPipeLayer::ReadConfiguration(UCHAR index) {
  PUCHAR head;
  NTSTATUS status = GetDescriptor(0, USB_CONFIGURATION_DESCRIPTOR_TYPE, index, 0, DescriptorRetries,
                                  sizeof(USB_CONFIGURATION_DESCRIPTOR), &head);
  if (!NT_SUCCESS(status)) return status;
  USHORT total = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(head)->wTotalLength;
  ExFreePoolWithTag(head, DescriptorTag);
  // Fewer than 9 bytes cannot hold the configuration header.
  if (total < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return STATUS_DEVICE_DATA_ERROR;
  PUCHAR whole;
  status = GetDescriptor(0, USB_CONFIGURATION_DESCRIPTOR_TYPE, index, 0, DescriptorRetries, total, &whole);
  if (!NT_SUCCESS(status)) return status;
  auto *c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(whole);
  // The second read must report the same wTotalLength as the head did, so the buffer size and the
  // walk's bound agree.
  if (c->wTotalLength != total || !IsWellFormed(c)) {
    ExFreePoolWithTag(whole, DescriptorTag);
    return STATUS_DEVICE_DATA_ERROR;
  }
  if (configurations_[index] != nullptr) ExFreePoolWithTag(configurations_[index], DescriptorTag);
  configurations_[index] = c;
  // configurationIndex_ ends at the last configuration read, which is the one Configuration() then
  // returns.
  configurationIndex_ = index;
  return STATUS_SUCCESS;
}
