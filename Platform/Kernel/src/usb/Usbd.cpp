// The USBD library routines, as strict about lengths as a careful driver.
#include <usbdlib.h>

#include <cstring>

#include <kernel/Pool.h>

#include "DescriptorWalk.h"
#include "Runtime.h"

using namespace Kernel;

namespace {

// Pool tag for the configuration request allocated below.
constexpr ULONG UsbdTag = PoolTag("USBD");

// The pipe array runs past the one element the structure declares.
PUSBD_PIPE_INFORMATION PipesOf(PUSBD_INTERFACE_INFORMATION info) {
  // Pipe entries begin at the Pipes member. Indexing past the first stays inside the request only
  // because each interface entry is sized with GET_USBD_INTERFACE_SIZE for its endpoint count.
  return reinterpret_cast<PUSBD_PIPE_INFORMATION>(reinterpret_cast<PUCHAR>(info) +
                                                  offsetof(USBD_INTERFACE_INFORMATION, Pipes));
}

// -1 matches any value; any other number matches only an equal byte, so one outside 0..255 never
// matches.
bool Matches(LONG wanted, UCHAR value) { return wanted == -1 || wanted == value; }

// An interface descriptor that lies whole inside the configuration.
bool InsideConfiguration(const USB_CONFIGURATION_DESCRIPTOR *configuration, const USB_INTERFACE_DESCRIPTOR *d) {
  auto *base = reinterpret_cast<const UCHAR *>(configuration);
  auto *at = reinterpret_cast<const UCHAR *>(d);
  // The interface must start after the configuration's own header, and its fixed-size fields must
  // end by wTotalLength: with wTotalLength 34, one at offset 25 fits and one at offset 26 does
  // not.
  return at >= base + sizeof(USB_CONFIGURATION_DESCRIPTOR) &&
         at + sizeof(USB_INTERFACE_DESCRIPTOR) <= base + configuration->wTotalLength;
}

}  // namespace

extern "C" {

PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor,
                                                              PVOID startPosition, LONG interfaceNumber,
                                                              LONG alternateSetting, LONG interfaceClass,
                                                              LONG interfaceSubClass, LONG interfaceProtocol) {
  // A null configuration or start position gives null without walking.
  if (configurationDescriptor == nullptr || startPosition == nullptr) return nullptr;
  DescriptorWalk walk(configurationDescriptor, startPosition);
  while (const USB_COMMON_DESCRIPTOR *d = walk.Next()) {
    const USB_INTERFACE_DESCRIPTOR *i = AsInterface(d);
    // The first interface descriptor from the start position that meets all five criteria is
    // returned; descriptors AsInterface does not accept are passed over.
    if (i != nullptr && Matches(interfaceNumber, i->bInterfaceNumber) &&
        Matches(alternateSetting, i->bAlternateSetting) && Matches(interfaceClass, i->bInterfaceClass) &&
        Matches(interfaceSubClass, i->bInterfaceSubClass) && Matches(interfaceProtocol, i->bInterfaceProtocol))
      return const_cast<PUSB_INTERFACE_DESCRIPTOR>(i);
  }
  // Broken only adds a trace; the caller gets null as for no match.
  if (walk.Broken()) Runtime::Trace("USBD_ParseConfigurationDescriptorEx: broken descriptor ends the walk");
  return nullptr;
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY interfaceList) {
  if (configurationDescriptor == nullptr || interfaceList == nullptr) return nullptr;
  // The first pass sizes the request: the URB up to its first interface entry, plus one entry per
  // listed interface big enough for its pipes. The list ends at an entry whose descriptor is null.
  SIZE_T bytes = offsetof(_URB_SELECT_CONFIGURATION, Interface);
  for (auto *entry = interfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
    // Each descriptor is bounds-checked before bNumEndpoints is read from it; one outside the
    // configuration fails the whole request.
    if (!InsideConfiguration(configurationDescriptor, entry->InterfaceDescriptor)) {
      Runtime::Trace("USBD_CreateConfigurationRequestEx: an interface descriptor lies outside the configuration");
      return nullptr;
    }
    bytes += GET_USBD_INTERFACE_SIZE(entry->InterfaceDescriptor->bNumEndpoints);
  }
  // The header's Length is a USHORT, so a larger total is refused.
  if (bytes > 0xFFFF) return nullptr;
  auto *urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, bytes, UsbdTag));
  if (urb == nullptr) return nullptr;
  // Zeroing leaves every pipe field except MaximumTransferSize at zero.
  std::memset(urb, 0, bytes);
  urb->UrbHeader.Length = static_cast<USHORT>(bytes);
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  urb->UrbSelectConfiguration.ConfigurationDescriptor = configurationDescriptor;
  auto *info = &urb->UrbSelectConfiguration.Interface;
  for (auto *entry = interfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
    const USB_INTERFACE_DESCRIPTOR *d = entry->InterfaceDescriptor;
    // Entries are laid back to back with the same sizes the first pass counted, so the cursor ends
    // exactly at bytes.
    info->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(d->bNumEndpoints));
    info->InterfaceNumber = d->bInterfaceNumber;
    info->AlternateSetting = d->bAlternateSetting;
    info->NumberOfPipes = d->bNumEndpoints;
    PUSBD_PIPE_INFORMATION pipes = PipesOf(info);
    for (ULONG p = 0; p < info->NumberOfPipes; ++p) pipes[p].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    // Each list entry now points into the URB and is valid only as long as the URB is.
    entry->Interface = info;
    info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(info) + info->Length);
  }
  return urb;
}

}  // extern "C"
