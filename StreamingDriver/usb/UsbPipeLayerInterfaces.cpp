// Selecting the configuration and the alternate settings, and building the
// pipe table with the audio format of every endpoint.
#include <cstring>
#include <utility>

#include <usbdlib.h>

#include "PoolTags.h"
#include "UsbDescriptorWalk.h"
#include "UsbMidiPacket.h"
#include "UsbPipeLayer.h"

namespace {

// Class, subclass and descriptor-type codes that are compared with raw descriptor bytes below. A
// VendorClass interface is treated as MIDI only when vendorClass_ is set.
constexpr UCHAR AudioClass = 0x01;
constexpr UCHAR VendorClass = 0xFF;
constexpr UCHAR AudioStreaming = 0x02;
constexpr UCHAR MidiStreaming = 0x03;
constexpr UCHAR Uac2Protocol = 0x20;
constexpr UCHAR CsInterface = 0x24;
constexpr UCHAR CsEndpoint = 0x25;
// Compared with the whole bmAttributes byte of an IN endpoint. Any other value there means the
// endpoint is not marked as feedback.
constexpr UCHAR FeedbackAttributes = 0x11;
// Byte offset of the Pipes array inside an interface record. PipesOf uses it because records are
// walked by their raw Length rather than as an array of structs.
constexpr ULONG InterfaceHeader = offsetof(USBD_INTERFACE_INFORMATION, Pipes);

PUSBD_PIPE_INFORMATION PipesOf(PUSBD_INTERFACE_INFORMATION info) {
  return reinterpret_cast<PUSBD_PIPE_INFORMATION>(reinterpret_cast<PUCHAR>(info) + InterfaceHeader);
}

// Copies Length bytes, so the record's trailing pipe array comes along. Returns null when the
// allocation fails.
PUSBD_INTERFACE_INFORMATION CopyInterface(const USBD_INTERFACE_INFORMATION *info, ULONG tag) {
  auto *copy = static_cast<PUSBD_INTERFACE_INFORMATION>(ExAllocatePoolWithTag(NonPagedPool, info->Length, tag));
  if (copy != nullptr) std::memcpy(copy, info, info->Length);
  return copy;
}

// Bytes of a class-specific descriptor, or false when it is too short to
// hold byte `last`.
bool Has(const USB_COMMON_DESCRIPTOR *d, ULONG last) { return d->bLength > last; }
// Gives a raw byte view so that fields can be read by offset. Each caller checks Has before it
// reads a byte.
const UCHAR *Bytes(const USB_COMMON_DESCRIPTOR *d) { return reinterpret_cast<const UCHAR *>(d); }

}  // namespace

// On success the returned interface records are copied one by one, because the URB is freed before
// returning. Each pipe gets a table entry with channel base 0 until SelectAlternateSetting
// rebuilds the table.
NTSTATUS UsbPipeLayer::SelectConfiguration() {
  PUSB_CONFIGURATION_DESCRIPTOR c = configurations_[configurationIndex_];
  if (c == nullptr) return STATUS_DEVICE_DATA_ERROR;
  ULONG n = c->bNumInterfaces;
  PUSBD_INTERFACE_LIST_ENTRY list = BuildInterfaceList(n);
  if (list == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  PURB urb = USBD_CreateConfigurationRequestEx(c, list);
  // The list is not used again after the URB is built.
  ExFreePoolWithTag(list, InfoTag);
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = SubmitUrbSync(urb);
  if (NT_SUCCESS(status)) {
    configurationHandle_ = urb->UrbSelectConfiguration.ConfigurationHandle;
    // The old copies and pipes are dropped only after the device accepted the configuration. A
    // failed select leaves the previous table in place.
    FreeInterfaceCopies();
    FreePipes();
    interfaceCopies_ = static_cast<PUSBD_INTERFACE_INFORMATION *>(
        ExAllocatePoolWithTag(NonPagedPool, n * sizeof(PUSBD_INTERFACE_INFORMATION), InfoTag));
    if (interfaceCopies_ == nullptr) status = STATUS_INSUFFICIENT_RESOURCES;
    auto *info = &urb->UrbSelectConfiguration.Interface;
    for (ULONG i = 0; i < n && NT_SUCCESS(status); ++i) {
      interfaceCopies_[i] = CopyInterface(info, InfoTag);
      // The count includes the slot just written, so the cleanup below reaches every copy made so
      // far.
      interfaceCopyCount_ = i + 1;
      if (interfaceCopies_[i] == nullptr) {
        status = STATUS_INSUFFICIENT_RESOURCES;
        break;
      }
      PUSBD_PIPE_INFORMATION pipes = PipesOf(info);
      // Pipes beyond MaxPipes are dropped, and so is any pipe for which NewPipe returns null.
      for (ULONG p = 0; p < info->NumberOfPipes && pipeCount_ < MaxPipes; ++p)
        if (UsbPipe *pipe = NewPipe(pipes[p], info->InterfaceNumber, 0)) pipes_[pipeCount_++] = pipe;
      // Records vary in length with their pipe count, so the next one starts Length bytes further
      // on.
      info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(info) + info->Length);
    }
    if (!NT_SUCCESS(status)) {
      FreeInterfaceCopies();
      FreePipes();
    }
  }
  ExFreePool(urb);
  return status;
}

// Returns count+1 zeroed entries, with the extra entry left null to end the list. It also
// recomputes hasAudioStreaming_ and hasMidi_ from the alternate-0 descriptors it finds. Null means
// zero interfaces, no memory, or fewer interfaces found than the configuration declares.
PUSBD_INTERFACE_LIST_ENTRY UsbPipeLayer::BuildInterfaceList(ULONG count) {
  if (count == 0) return nullptr;
  SIZE_T bytes = (count + 1) * sizeof(USBD_INTERFACE_LIST_ENTRY);
  auto *list = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(ExAllocatePoolWithTag(NonPagedPool, bytes, InfoTag));
  if (list == nullptr) return nullptr;
  std::memset(list, 0, bytes);
  PUSB_CONFIGURATION_DESCRIPTOR c = configurations_[configurationIndex_];
  hasAudioStreaming_ = hasMidi_ = false;
  ULONG filled = 0;
  // Interface numbers are one byte, so at most 256 numbers are scanned. Gaps are skipped, for
  // example numbers 0, 2 and 3 still fill three entries.
  for (LONG j = 0; j < 256 && filled < count; ++j) {
    PUSB_INTERFACE_DESCRIPTOR d = USBD_ParseConfigurationDescriptorEx(c, c, j, 0, -1, -1, -1);
    if (d == nullptr) continue;
    list[filled++].InterfaceDescriptor = d;
    if (d->bInterfaceClass == AudioClass && d->bInterfaceSubClass == AudioStreaming) hasAudioStreaming_ = true;
    if ((d->bInterfaceClass == AudioClass && d->bInterfaceSubClass == MidiStreaming) ||
        (vendorClass_ && d->bInterfaceClass == VendorClass))
      hasMidi_ = true;
  }
  if (filled < count) {
    ExFreePoolWithTag(list, InfoTag);
    return nullptr;
  }
  return list;
}

// Selecting interfaces rebuilds the pipe table, so it is refused while
// transfers run on it: isochronous streaming, or MIDI with a selection that
// differs from the one in force (the caller stops MIDI around the change).
NTSTATUS UsbPipeLayer::SetInterfaces(const InterfaceSelection *selection) {
  // A null selection never matches, so idling is also refused while MIDI input runs.
  if (ReadBooleanAcquire(&midiInRunning_) && !IsCurrentSelection(selection)) return STATUS_DEVICE_BUSY;
  // Idles every streaming interface and reports success whatever the individual selects returned.
  // This path does not check isoStreaming_.
  if (selection == nullptr) {
    SelectStreamingInterfaces(true);
    return STATUS_SUCCESS;
  }
  // Isochronous streaming gives STATUS_UNSUCCESSFUL, which is distinct from the busy status above.
  if (ReadBooleanAcquire(&isoStreaming_)) return STATUS_UNSUCCESSFUL;
  return SwitchAlternateSetting(selection);
}

bool UsbPipeLayer::IsCurrentSelection(const InterfaceSelection *selection) const {
  // Equal only when a selection has been recorded and every byte matches. A null selection never
  // matches.
  return selection != nullptr && hasSelection_ && std::memcmp(selection, &currentSelection_, sizeof *selection) == 0;
}

NTSTATUS UsbPipeLayer::SwitchAlternateSetting(const InterfaceSelection *selection) {
  KeWaitForSingleObject(&usbMutex_, Executive, KernelMode, FALSE, nullptr);
  // A null request counts as already in force when no selection is recorded.
  bool same = selection == nullptr ? !hasSelection_ : IsCurrentSelection(selection);
  NTSTATUS status = STATUS_SUCCESS;
  if (!same) {
    // Every streaming interface goes to alternate 0 first. Then, if resetPort_ is set, the port is
    // reset, and then each nonzero entry is applied. The entry's index is the interface number:
    // for example {0,2,1} puts interface 1 on alternate 2 and interface 2 on alternate 1. Results
    // of the individual selects are not checked.
    SelectStreamingInterfaces(true);
    if (resetPort_) status = ResetPort();
    if (NT_SUCCESS(status)) {
      if (selection != nullptr) {
        for (UCHAR i = 0; i < sizeof selection->alternateSettings; ++i)
          if (selection->alternateSettings[i] != 0) SelectAlternateSetting(i, selection->alternateSettings[i]);
      } else {
        SelectStreamingInterfaces(false);
      }
    }
    hasSelection_ = selection != nullptr;
    if (selection != nullptr) currentSelection_ = *selection;
  }
  KeReleaseMutex(&usbMutex_, FALSE);
  return status;
}

// Idle puts audio-streaming interfaces on alternate 0. Otherwise they go to alternate 1 where that
// alternate exists. MIDI interfaces always get alternate 0, and every other interface is left
// untouched.
void UsbPipeLayer::SelectStreamingInterfaces(bool idle) {
  for (ULONG i = 0; i < interfaceCopyCount_; ++i) {
    UCHAR k = interfaceCopies_[i]->InterfaceNumber;
    UCHAR alternate = idle ? 0 : 1;
    if (FindInterface(k, alternate, AudioStreaming) != nullptr)
      SelectAlternateSetting(k, alternate);
    else if (FindMidiInterface(k) != nullptr)
      SelectAlternateSetting(k, 0);
  }
}

// -1 leaves that field unmatched. The result is the first descriptor in the active configuration
// with this number and alternate.
const USB_INTERFACE_DESCRIPTOR *UsbPipeLayer::FindInterface(UCHAR number, UCHAR alternate, LONG subclass) const {
  PUSB_CONFIGURATION_DESCRIPTOR c = configurations_[configurationIndex_];
  if (c == nullptr) return nullptr;
  return USBD_ParseConfigurationDescriptorEx(c, c, number, alternate, -1, subclass, -1);
}

const USB_INTERFACE_DESCRIPTOR *UsbPipeLayer::FindMidiInterface(UCHAR number) const {
  PUSB_CONFIGURATION_DESCRIPTOR c = configurations_[configurationIndex_];
  if (c == nullptr) return nullptr;
  // With vendorClass_ the match is by vendor class; otherwise it is by MIDI-streaming subclass, in
  // any class.
  if (vendorClass_) return USBD_ParseConfigurationDescriptorEx(c, c, number, 0, VendorClass, -1, -1);
  return USBD_ParseConfigurationDescriptorEx(c, c, number, 0, -1, MidiStreaming, -1);
}

// Each select replaces the stored record for interface k and then rebuilds the whole pipe table
// from all stored records. The rebuild assigns stream counts, channel bases and transfer buffers.
NTSTATUS UsbPipeLayer::SelectAlternateSetting(UCHAR k, UCHAR a) {
  PUSB_CONFIGURATION_DESCRIPTOR c = configurations_[configurationIndex_];
  const USB_INTERFACE_DESCRIPTOR *d = FindInterface(k, a, -1);
  if (d == nullptr) return STATUS_INVALID_PARAMETER;
  ULONG e = d->bNumEndpoints;
  ULONG infoBytes = static_cast<ULONG>(GET_USBD_INTERFACE_SIZE(e));
  ULONG urbBytes = offsetof(_URB_SELECT_INTERFACE, Interface) + infoBytes;
  auto *urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, urbBytes, UrbTag));
  auto *result = static_cast<PUSBD_INTERFACE_INFORMATION>(ExAllocatePoolWithTag(NonPagedPool, infoBytes, PipeTag));
  if (urb == nullptr || result == nullptr) {
    if (urb != nullptr) ExFreePoolWithTag(urb, UrbTag);
    if (result != nullptr) ExFreePoolWithTag(result, PipeTag);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  std::memset(urb, 0, urbBytes);
  urb->UrbHeader.Length = static_cast<USHORT>(urbBytes);
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
  urb->UrbSelectInterface.ConfigurationHandle = configurationHandle_;
  auto *info = &urb->UrbSelectInterface.Interface;
  info->Length = static_cast<USHORT>(infoBytes);
  info->InterfaceNumber = k;
  info->AlternateSetting = a;
  PUSBD_PIPE_INFORMATION requested = PipesOf(info);
  // Each requested pipe asks for the largest transfer size.
  for (ULONG p = 0; p < e; ++p) requested[p].MaximumTransferSize = 0xFFFFFFFF;
  NTSTATUS status = SubmitUrbSync(urb);
  if (NT_SUCCESS(status)) {
    std::memcpy(result, info, infoBytes);
  } else {
    // A failed select stores a zeroed record with no pipes and class 0, so interface k contributes
    // nothing to the table.
    std::memset(result, 0, infoBytes);
    result->Length = static_cast<USHORT>(infoBytes);
    result->InterfaceNumber = k;
    result->AlternateSetting = a;
  }
  ExFreePoolWithTag(urb, UrbTag);

  FreePipes();
  outStreamCount_ = inStreamCount_ = 0;
  ULONG inChannels = 0, outChannels = 0, midiIn = 0, midiOut = 0;
  for (ULONG i = 0; i < interfaceCopyCount_; ++i) {
    // Exchanging the pointer nulls result, so the later frees skip it once it is owned by the copy
    // table.
    if (result != nullptr && interfaceCopies_[i]->InterfaceNumber == k) {
      ExFreePool(interfaceCopies_[i]);
      interfaceCopies_[i] = std::exchange(result, nullptr);
    }
    PUSBD_INTERFACE_INFORMATION copy = interfaceCopies_[i];
    const USB_INTERFACE_DESCRIPTOR *f = nullptr;
    ULONG base = 0;
    if (copy->Class == AudioClass || copy->Class == VendorClass) {
      UCHAR b = copy->AlternateSetting;
      // An audio-streaming interface on alternate 0 has no format of its own, so alternate 1's
      // descriptors supply the format.
      if (b == 0 && FindInterface(copy->InterfaceNumber, 0, AudioStreaming) != nullptr) b = 1;
      f = FindInterface(copy->InterfaceNumber, b, AudioStreaming);
      if (f == nullptr) f = FindMidiInterface(copy->InterfaceNumber);
      if (f != nullptr) {
        EndpointFormat format;
        // The first endpoint's format decides whether the interface is MIDI or audio and which
        // direction it counts toward.
        ParseClassDescriptors(c, f, 0, &format);
        if (format.isMidi) {
          // MIDI pipes are numbered per direction: the first IN MIDI interface gets base 0 and the
          // next gets 1.
          base = format.isIn ? midiIn++ : midiOut++;
        } else if (format.hasFormat && copy->AlternateSetting != 0) {
          ULONG &channels = format.isIn ? inChannels : outChannels;
          ++(format.isIn ? inStreamCount_ : outStreamCount_);
          base = channels;
          channels += format.channels;
        }
      }
    }
    PUSBD_PIPE_INFORMATION pipes = PipesOf(copy);
    for (ULONG j = 0; j < copy->NumberOfPipes && pipeCount_ < MaxPipes; ++j) {
      UsbPipe *pipe = NewPipe(pipes[j], copy->InterfaceNumber, base);
      if (pipe == nullptr) continue;
      // Each pipe then takes the format of its own endpoint, endpoint j of the interface.
      if (f != nullptr) ParseClassDescriptors(c, f, j, &pipe->format);
      if (LeavesOutMidiPipe(pipe)) {
        ExFreePoolWithTag(pipe, PipeTag);
        continue;
      }
      pipes_[pipeCount_++] = pipe;
      // Audio pipes with channels, and feedback pipes, get fresh transfer buffers; any earlier
      // buffers are released first.
      if ((pipe->format.hasFormat && pipe->format.channels != 0) || pipe->format.isFeedback) {
        FreeTransferBuffers(pipe);
        NTSTATUS buffers = AllocateTransferBuffers(pipe);
        if (!NT_SUCCESS(buffers)) {
          if (result != nullptr) ExFreePoolWithTag(result, PipeTag);
          return buffers;
        }
      }
    }
  }
  // A select result for an interface the configuration did not list.
  if (result != nullptr) ExFreePoolWithTag(result, PipeTag);
  // Mirrors the stream order per direction. With three 2-channel OUT streams at bases 0, 2 and 4,
  // the formula 2*3-base-2 gives 4, 2 and 0.
  if (reversePairs_)
    for (ULONG i = 0; i < pipeCount_; ++i) {
      UsbPipe *pipe = pipes_[i];
      ULONG streams = pipe->IsIn() ? inStreamCount_ : outStreamCount_;
      if (pipe->format.hasFormat && streams > 1) pipe->channelBase = 2 * streams - pipe->channelBase - 2;
    }
  return status;
}

// A MIDI endpoint that cannot carry one 4-byte USB-MIDI packet is useless:
// the OUT side could never append a packet and the IN side never deliver one.
// It stays out of the pipe table, with a record of why.
bool UsbPipeLayer::LeavesOutMidiPipe(const UsbPipe *pipe) const {
  // Non-MIDI pipes always stay in the table.
  if (!pipe->format.isMidi || pipe->info.MaximumPacketSize >= UsbMidiPacketBytes) return false;
  DbgPrint("Tavra: MIDI endpoint 0x%02X left out: maximum packet size %u is below one %u-byte packet\n",
           pipe->info.EndpointAddress, static_cast<unsigned>(pipe->info.MaximumPacketSize),
           static_cast<unsigned>(UsbMidiPacketBytes));
  return true;
}

// The format of endpoint `index` counted from `start`. The walk ends at an
// unexpected descriptor (the format keeps what was filled) and never reads
// past wTotalLength or past a descriptor's own length.
NTSTATUS UsbPipeLayer::ParseClassDescriptors(const USB_CONFIGURATION_DESCRIPTOR *configuration,
                                             const USB_INTERFACE_DESCRIPTOR *start, ULONG index,
                                             EndpointFormat *out) const {
  // The format is zeroed first, so a failed walk leaves only the fields reached before the
  // failure.
  std::memset(out, 0, sizeof *out);
  UCHAR subclass = 0, protocol = 0;
  ULONG endpoints = 0;
  UsbDescriptorWalk walk(configuration, start);
  while (const USB_COMMON_DESCRIPTOR *d = walk.Next()) {
    const UCHAR *b = Bytes(d);
    switch (d->bDescriptorType) {
      case USB_INTERFACE_DESCRIPTOR_TYPE:
        // Bytes 5 to 7 are class, subclass and protocol. A non-audio, non-vendor interface ends
        // the walk.
        if (!Has(d, 7) || (b[5] != AudioClass && b[5] != VendorClass)) return STATUS_UNSUCCESSFUL;
        subclass = b[6];
        protocol = b[7];
        if (subclass == MidiStreaming || (vendorClass_ && b[5] == VendorClass && subclass == 0)) out->isMidi = 1;
        break;
      case USB_ENDPOINT_DESCRIPTOR_TYPE:
        if (!Has(d, 3)) return STATUS_UNSUCCESSFUL;
        // Byte 2 is the endpoint address, and its top bit marks IN. Byte 3 is the attributes byte.
        out->isIn = (b[2] & 0x80) ? 1 : 0;
        out->isOut = out->isIn ? 0 : 1;
        out->isFeedback = out->isIn && b[3] == FeedbackAttributes ? 1 : 0;
        // The post-increment compares the old count. For index 1, the first endpoint raises the
        // count to 1, the format descriptors after it are parsed, and the second endpoint returns.
        if (endpoints++ == index) return STATUS_SUCCESS;
        break;
      case CsInterface:
        // Only class-specific interface descriptors lying before the wanted endpoint, and after
        // the one before it, are parsed. MIDI ones are skipped.
        if (endpoints != index || subclass == MidiStreaming) break;
        if (subclass != AudioStreaming || !ParseFormat(d, protocol, out)) return STATUS_UNSUCCESSFUL;
        break;
      case CsEndpoint:
        break;
      default:
        return STATUS_UNSUCCESSFUL;
    }
  }
  // The descriptors ran out before endpoint index was reached.
  return STATUS_UNSUCCESSFUL;
}

// One AS_GENERAL or FORMAT_TYPE descriptor of USB Audio 1.0 or 2.0; false
// when it is too short for the fields it must carry.
bool UsbPipeLayer::ParseFormat(const USB_COMMON_DESCRIPTOR *d, UCHAR protocol, EndpointFormat *out) const {
  const UCHAR *b = Bytes(d);
  if (!Has(d, 2)) return false;
  UCHAR subtype = b[2];
  // For UAC2, subtype 1 gives the terminal link and the channel count at byte 10. Subtype 2 of
  // format type 1 gives the subslot size and bit resolution. Other subtypes are accepted with
  // nothing filled in.
  if (protocol == Uac2Protocol) {
    if (subtype == 1) {
      if (!Has(d, 10)) return false;
      out->terminalLink = b[3];
      out->channels = b[10];
    } else if (subtype == 2 && Has(d, 3) && b[3] == 1) {
      if (!Has(d, 5)) return false;
      out->subframeSize = b[4];
      out->bitResolution = b[5];
      out->hasFormat = 1;
    }
    return true;
  }
  if (subtype == 1) {
    if (!Has(d, 6)) return false;
    out->terminalLink = b[3];
    out->delay = b[4];
    // Little-endian 16-bit tag from bytes 5 and 6.
    out->formatTag = static_cast<USHORT>(b[5] | b[6] << 8);
  } else if (subtype == 2 && Has(d, 3) && (b[3] == 1 || b[3] == 3 || b[3] == 15)) {
    if (!Has(d, 7)) return false;
    out->channels = b[4];
    out->subframeSize = b[5];
    out->bitResolution = b[6];
    out->rateCount = b[7];
    out->hasFormat = 1;
    // A rate count of 0 still reads two rates. Each rate is three little-endian bytes, so 0x44
    // 0xAC 0x00 gives 44100. Reading stops at MaxFormatRates or at the end of the descriptor.
    ULONG rates = out->rateCount != 0 ? out->rateCount : 2;
    for (ULONG r = 0; r < rates && r < MaxFormatRates && Has(d, 8 + 3 * r + 2); ++r)
      out->rates[r] = b[8 + 3 * r] | b[9 + 3 * r] << 8 | static_cast<ULONG>(b[10 + 3 * r]) << 16;
  }
  return true;
}
