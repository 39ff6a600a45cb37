// What the port does with each URB: the checks made when it arrives, and the
// transfer it becomes on the device when its microframe comes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DescriptorWalk.h"
#include "Runtime.h"
#include "UsbPort.h"

#include <machine/Sanitizers.h>

#if defined(TAVRA_THREAD_SANITIZER)
// The ThreadSanitizer runtime supplies these in a sanitizer build; between a Begin and its End,
// the reads the thread makes are not checked for races.
extern "C" void AnnotateIgnoreReadsBegin(const char *file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char *file, int line);
#endif

namespace Kernel {

namespace {

// A controller fetches an OUT packet from memory the driver may still be
// rewriting: the driver refreshes a buffer it has handed over when the data
// behind it changes (a playback ring's bounce copy), and the packet carries
// the old bytes or the new. That fetch is the hardware's, outside the
// program's memory model: under ThreadSanitizer the device gets a copy
// taken with the reads unchecked.
const UCHAR *FetchOutPacket(const UCHAR *data, ULONG size, std::vector<UCHAR> &fetched) {
#if defined(TAVRA_THREAD_SANITIZER)
  AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
  // The copy is the read the sanitizer must not see; the device then sees a snapshot that holds
  // either the old bytes or the new.
  fetched.assign(data, data + size);
  AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
  // FinishIsochronous reuses one fetched vector for every packet of a URB, so this pointer is good
  // only until the next call.
  return fetched.data();
#else
  (void)size;
  (void)fetched;
  // Without the sanitizer, the device reads the driver's buffer in place, and nothing is copied.
  return data;
#endif
}

// Offsets of the variable-length tails: where the first interface block starts in a select URB,
// and where the pipe array starts inside a block.
constexpr USHORT SelectInterfaceHeader = offsetof(_URB_SELECT_INTERFACE, Interface);
constexpr USHORT SelectConfigurationHeader = offsetof(_URB_SELECT_CONFIGURATION, Interface);
constexpr USHORT InterfaceInformationHeader = offsetof(USBD_INTERFACE_INFORMATION, Pipes);

// The smallest URB each function needs; 0 for a function the port does not
// implement.
USHORT MinimumLength(USHORT function) {
  // Validate treats 0 as not supported. SELECT_INTERFACE needs at least one block with no pipes.
  // ISOCH_TRANSFER needs only its fixed part here; PrepareIsochronous checks the packet array
  // against NumberOfPackets.
  switch (function) {
    case URB_FUNCTION_SELECT_CONFIGURATION:
      return SelectConfigurationHeader;
    case URB_FUNCTION_SELECT_INTERFACE:
      return SelectInterfaceHeader + InterfaceInformationHeader;
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
      return sizeof(_URB_PIPE_REQUEST);
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
      return sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
      return sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
    case URB_FUNCTION_ISOCH_TRANSFER:
      return offsetof(_URB_ISOCH_TRANSFER, IsoPacket);
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
      return sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST);
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT:
    case URB_FUNCTION_CLASS_OTHER:
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT:
    case URB_FUNCTION_VENDOR_OTHER:
      return sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    default:
      return 0;
  }
}

// bmRequestType of a class or vendor function: type and recipient.
UCHAR RequestTypeOf(USHORT function) {
  // bmRequestType bits 5-6 give the type (01 class, 10 vendor) and bits 0-4 the recipient (device,
  // interface, endpoint, other). RunControl ORs in the direction bit. Any function not listed,
  // including VENDOR_OTHER, gets vendor/other.
  switch (function) {
    case URB_FUNCTION_CLASS_DEVICE:
      return 0x20;
    case URB_FUNCTION_CLASS_INTERFACE:
      return 0x21;
    case URB_FUNCTION_CLASS_ENDPOINT:
      return 0x22;
    case URB_FUNCTION_CLASS_OTHER:
      return 0x23;
    case URB_FUNCTION_VENDOR_DEVICE:
      return 0x40;
    case URB_FUNCTION_VENDOR_INTERFACE:
      return 0x41;
    case URB_FUNCTION_VENDOR_ENDPOINT:
      return 0x42;
    default:
      return 0x43;
  }
}

UCHAR DescriptorRecipientOf(USHORT function) {
  // A standard GET_DESCRIPTOR is device-to-host (bit 7 set). The recipient is interface or
  // endpoint for those functions, and device otherwise.
  if (function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE) return 0x81;
  if (function == URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT) return 0x82;
  return 0x80;
}

USBD_STATUS UsbdOf(UsbOutcome outcome) {
  // Nak and any outcome not listed become PENDING, which Try and its callers take to mean the
  // transfer waits on the queue.
  switch (outcome) {
    case UsbOutcome::Completed:
      return USBD_STATUS_SUCCESS;
    case UsbOutcome::Stall:
      return USBD_STATUS_STALL_PID;
    case UsbOutcome::DeviceGone:
      return USBD_STATUS_DEVICE_GONE;
    default:
      return USBD_STATUS_PENDING;
  }
}

PUSBD_PIPE_INFORMATION PipesOf(USBD_INTERFACE_INFORMATION &info) {
  // The pipe array follows the fixed part of the block directly, the same layout that
  // GET_USBD_INTERFACE_SIZE counts.
  return reinterpret_cast<PUSBD_PIPE_INFORMATION>(reinterpret_cast<PUCHAR>(&info) + InterfaceInformationHeader);
}

// The interface descriptor (number, alternate) of a configuration and the
// endpoint descriptors that follow it.
const USB_INTERFACE_DESCRIPTOR *FindInterface(const std::vector<UCHAR> &configuration, UCHAR number, UCHAR alternate,
                                              std::vector<const USB_ENDPOINT_DESCRIPTOR *> &endpoints) {
  // The endpoints vector is appended to, so callers pass it empty. It stays empty when no
  // interface matches and nullptr is returned.
  auto *c = reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR *>(configuration.data());
  DescriptorWalk walk(c, c);
  const USB_INTERFACE_DESCRIPTOR *found = nullptr;
  while (const USB_COMMON_DESCRIPTOR *d = walk.Next()) {
    if (const USB_INTERFACE_DESCRIPTOR *i = AsInterface(d)) {
      // Any interface descriptor after the match ends its endpoint list, even another alternate
      // setting of the same interface.
      if (found != nullptr) break;
      if (i->bInterfaceNumber == number && i->bAlternateSetting == alternate) found = i;
    } else if (const USB_ENDPOINT_DESCRIPTOR *e = AsEndpoint(d); e != nullptr && found != nullptr) {
      // Endpoint descriptors beyond bNumEndpoints are ignored.
      if (endpoints.size() < found->bNumEndpoints) endpoints.push_back(e);
    }
  }
  return found;
}

// Bytes of one high-bandwidth packet: the size and the extra transactions.
USHORT PacketBytes(USHORT wMaxPacketSize) {
  // Bits 0-10 are the packet size and bits 11-12 the extra transactions per microframe. For
  // example, 0x1400 gives 1024 bytes times (1 + 2) = 3072.
  return static_cast<USHORT>((wMaxPacketSize & 0x7FF) * (1 + ((wMaxPacketSize >> 11) & 3)));
}

}  // namespace

bool UsbPort::InsideBlock(const void *p, SIZE_T bytes, const char *what) {
  Pool::Block block;
  // Only memory found in the pool is checked. A zero-length range, or a pointer outside any pool
  // block, passes unchecked.
  if (bytes == 0 || !Runtime::Get().GetPool().FindBlock(p, block)) return true;
  SIZE_T offset = static_cast<SIZE_T>(static_cast<const UCHAR *>(p) - static_cast<const UCHAR *>(block.base));
  if (offset + bytes <= block.bytes) return true;
  // A range that runs past its block is reported to the verifier, and false makes Validate fail
  // the URB.
  Runtime::Get().GetVerifier().Report(VerifierRule::UsbTransferOutsideBuffer,
                                      std::string(what) + " of " + std::to_string(bytes) + " bytes at offset " +
                                          std::to_string(offset) + " runs past its " + std::to_string(block.bytes) +
                                          "-byte pool block (tag '" + PoolTagText(block.tag) + "')");
  return false;
}

bool UsbPort::Validate(PURB urb, USBD_STATUS &usbd) {
  // Preset so that every false return that sets nothing else reports INVALID_PARAMETER.
  usbd = USBD_STATUS_INVALID_PARAMETER;
  USHORT function = urb->UrbHeader.Function;
  USHORT minimum = MinimumLength(function);
  if (minimum == 0) {
    Runtime::Trace("USB bus: URB function " + std::to_string(function) + " is not implemented");
    usbd = USBD_STATUS_NOT_SUPPORTED;
    return false;
  }
  // The declared length must cover the function's fixed part and also lie inside the URB's own
  // pool block before any field past the header is read.
  if (urb->UrbHeader.Length < minimum || !InsideBlock(urb, urb->UrbHeader.Length, "URB")) return false;
  {
    // gone_ is shared port state and is read under lock_. A vanished device fails new URBs with
    // DEVICE_GONE before their buffers are looked at.
    std::lock_guard guard(lock_);
    if (gone_) {
      usbd = USBD_STATUS_DEVICE_GONE;
      return false;
    }
  }
  // A null descriptor means unconfigure, so there is nothing to check. Otherwise the fixed part is
  // checked first, so that wTotalLength can be read, and then the whole descriptor.
  if (function == URB_FUNCTION_SELECT_CONFIGURATION) {
    const USB_CONFIGURATION_DESCRIPTOR *c = urb->UrbSelectConfiguration.ConfigurationDescriptor;
    return c == nullptr || (InsideBlock(c, sizeof *c, "configuration descriptor") &&
                            InsideBlock(c, c->wTotalLength, "configuration descriptor"));
  }
  PVOID buffer;
  ULONG length;
  PMDL mdl;
  switch (function) {
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
    case URB_FUNCTION_ISOCH_TRANSFER: {
      auto &t = urb->UrbBulkOrInterruptTransfer;
      buffer = t.TransferBuffer, length = t.TransferBufferLength, mdl = t.TransferBufferMDL;
      break;
    }
    // These functions carry no transfer buffer.
    case URB_FUNCTION_SELECT_INTERFACE:
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
      return true;
    default: {
      auto &t = urb->UrbControlVendorClassRequest;
      buffer = t.TransferBuffer, length = t.TransferBufferLength, mdl = t.TransferBufferMDL;
      // A control transfer's wLength is 16 bits; RunControl casts the length to USHORT, so longer
      // buffers are refused here.
      if (length > 0xFFFF) return false;
      break;
    }
  }
  // A null buffer with data to move fails. It fails as NOT_SUPPORTED when only an MDL is given,
  // and as INVALID_PARAMETER otherwise.
  if (buffer == nullptr && length > 0) {
    if (mdl != nullptr) {
      Runtime::Trace("USB bus: transfers described by an MDL only are not implemented");
      usbd = USBD_STATUS_NOT_SUPPORTED;
    }
    return false;
  }
  return InsideBlock(buffer, length, "transfer buffer");
}

std::optional<UsbPort::Transfer> UsbPort::PrepareIsochronous(PIRP irp, PURB urb, USBD_STATUS &usbd) {
  auto &iso = urb->UrbIsochronousTransfer;
  usbd = USBD_STATUS_INVALID_PARAMETER;
  bool highSpeed = function_.IsHighSpeed();
  ULONG n = iso.NumberOfPackets;
  // Full speed takes 1 to 16 packets, one per frame. High speed takes whole frames of 8
  // microframes, up to 256 packets.
  if (n == 0 || n > (highSpeed ? 256u : 16u) || (highSpeed && n % 8 != 0)) return std::nullopt;
  if (urb->UrbHeader.Length < offsetof(_URB_ISOCH_TRANSFER, IsoPacket) + n * sizeof(USBD_ISO_PACKET_DESCRIPTOR))
    return std::nullopt;
  // The lock covers the pipe lookup and the update of nextIsoFrame, so ASAP URBs on one pipe get
  // consecutive frames.
  std::lock_guard guard(lock_);
  auto found = pipes_.find(iso.PipeHandle);
  if (found == pipes_.end() || found->second.type != USB_ENDPOINT_TYPE_ISOCHRONOUS) {
    usbd = USBD_STATUS_INVALID_PIPE_HANDLE;
    return std::nullopt;
  }
  Pipe &pipe = found->second;
  PUSBD_ISO_PACKET_DESCRIPTOR packets = iso.IsoPacket;
  // Each packet runs from its Offset to the next packet's Offset; the last runs to the buffer's
  // end. Offsets must not decrease. For example, offsets 0, 192 and 384 in a 576-byte buffer give
  // three 192-byte packets.
  for (ULONG i = 0; i < n; ++i) {
    ULONG end = i + 1 < n ? packets[i + 1].Offset : iso.TransferBufferLength;
    if (packets[i].Offset > end || end > iso.TransferBufferLength) return std::nullopt;
    // OUT packets may not exceed the pipe's maxPacket, which already includes the high-bandwidth
    // multiplier.
    if (USB_ENDPOINT_DIRECTION_OUT(pipe.endpoint) && end - packets[i].Offset > pipe.maxPacket) return std::nullopt;
  }
  LONGLONG now = KeQueryInterruptTime();
  // The current frame number is the interrupt time in whole milliseconds.
  LONGLONG current = now / TimeUnitsPerMillisecond;
  ULONG frames = highSpeed ? n / 8 : n;
  ULONG start;
  // ASAP continues the pipe's stream while nextIsoFrame is still ahead; the signed difference
  // keeps this right across wrap. Otherwise it starts at the next frame. With current at 1000,
  // nextIsoFrame 1003 gives 1003, and 998 gives 1001.
  if (iso.TransferFlags & USBD_START_ISO_TRANSFER_ASAP)
    start = static_cast<LONG>(pipe.nextIsoFrame - static_cast<ULONG>(current)) > 0 ? pipe.nextIsoFrame
                                                                                   : static_cast<ULONG>(current + 1);
  else
    start = iso.StartFrame;
  // A negative value means a start already past; that is accepted and handled by lateFrames. More
  // than 1024 frames ahead is refused.
  LONG ahead = static_cast<LONG>(start - static_cast<ULONG>(current));
  if (ahead > 1024) {
    usbd = USBD_STATUS_BAD_START_FRAME;
    return std::nullopt;
  }
  // Written back so the caller learns the frame that ASAP chose.
  iso.StartFrame = start;
  // The next ASAP URB on this pipe starts right after this URB's last frame.
  pipe.nextIsoFrame = start + frames;
  // due is set below. For example, current 1000, ahead 2, 4 frames and no lag give 1006 ms, the
  // start of the frame after 1005. It is never earlier than the next microframe boundary.
  Transfer t{irp, urb, Kind::Isochronous, 0, false, iso.PipeHandle};
  // Frames that had begun on arrival: ahead 1 gives 0, and ahead 0 gives 1 because the current
  // frame is under way. Ahead -3 with 4 frames gives 4, which is clamped so it never exceeds the
  // URB's frames.
  t.lateFrames = static_cast<ULONG>(std::clamp<LONG>(1 - ahead, 0, static_cast<LONG>(frames)));
  // The URB's last frame is start + frames - 1; it completes as the next one
  // begins, later by the injected lag.
  t.due = std::max((current + ahead + frames + completionLag_) * TimeUnitsPerMillisecond,
                   (now / TimeUnitsPerMicroframe + 1) * TimeUnitsPerMicroframe);
  return t;
}

// Callers hold lock_. The pointer stays valid only until pipes_ changes.
const UsbPort::Pipe *UsbPort::FindPipe(USBD_PIPE_HANDLE handle) const {
  auto found = pipes_.find(handle);
  return found == pipes_.end() ? nullptr : &found->second;
}

void UsbPort::ClosePipes(std::optional<UCHAR> interfaceNumber) {
  // No interface closes every pipe. Queued transfers on a closed pipe then fail in Try with
  // INVALID_PIPE_HANDLE.
  std::erase_if(
      pipes_, [&](const auto &entry) { return !interfaceNumber || entry.second.interfaceNumber == *interfaceNumber; });
}

bool UsbPort::Try(Transfer &t, LONGLONG now, Finished &finished) {
  // finished is filled on every path. true means the transfer leaves the queue with this status;
  // false means it stays, either parked or with a new due time.
  finished = {t.irp, t.urb, USBD_STATUS_SUCCESS};
  if (t.kind == Kind::Control) {
    finished.usbd = RunControl(t.urb, now);
    // A control transfer the device does not answer waits for the device rather than for a time.
    if (finished.usbd != USBD_STATUS_PENDING) return true;
    t.parked = true;
    return false;
  }
  const Pipe *pipe = FindPipe(t.pipe);
  // The pipe was closed by a configuration or interface change after the transfer was queued.
  if (pipe == nullptr) {
    finished.usbd = USBD_STATUS_INVALID_PIPE_HANDLE;
    return true;
  }
  if (t.kind == Kind::Isochronous) {
    // An isochronous transfer is tried once, at its due time, and all its packets are settled in
    // that one pass.
    FinishIsochronous(t, finished);
    return true;
  }
  auto &bulk = t.urb->UrbBulkOrInterruptTransfer;
  auto *data = static_cast<UCHAR *>(bulk.TransferBuffer);
  UsbResult r = t.kind == Kind::BulkIn ? function_.BulkIn(pipe->endpoint, data, bulk.TransferBufferLength, now)
                                       : function_.BulkOut(pipe->endpoint, data, bulk.TransferBufferLength, now);
  // On a Nak, OUT retries one millisecond later. IN retries when the device says data will be
  // ready, but at least one microframe ahead; with no such time it parks.
  if (r.outcome == UsbOutcome::Nak) {
    LONGLONG due;
    if (t.kind == Kind::BulkOut)
      t.due = now + TimeUnitsPerMillisecond;
    else if (function_.NextBulkInDue(pipe->endpoint, due))
      t.due = std::max(due, now + TimeUnitsPerMicroframe);
    else
      t.parked = true;
    return false;
  }
  finished.usbd = UsbdOf(r.outcome);
  if (finished.usbd == USBD_STATUS_PENDING) {
    t.parked = true;
    return false;
  }
  // A stall or a vanished device reports zero bytes moved.
  bulk.TransferBufferLength = r.outcome == UsbOutcome::Completed ? r.length : 0;
  return true;
}

UsbResult UsbPort::StandardRequest(UCHAR requestType, UCHAR request, USHORT value, USHORT index, LONGLONG now) {
  // These requests have no data stage: wLength is 0 and there is no buffer.
  UsbSetup setup{requestType, request, value, index, 0};
  return function_.Control(setup, nullptr, 0, now);
}

USBD_STATUS UsbPort::RunControl(PURB urb, LONGLONG now) {
  USHORT function = urb->UrbHeader.Function;
  // These three are handled here as standard requests that also change the port's pipe state.
  // Every other control function becomes one setup packet.
  if (function == URB_FUNCTION_SELECT_CONFIGURATION) return SelectConfiguration(urb, now);
  if (function == URB_FUNCTION_SELECT_INTERFACE) return SelectInterface(urb, now);
  if (function == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL) return ResetPipe(urb, now);
  UsbSetup setup;
  PVOID buffer;
  ULONG *length;
  if (function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE || function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE ||
      function == URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT) {
    auto &d = urb->UrbControlDescriptorRequest;
    // wValue carries the descriptor type in the high byte and the index in the low byte, so type
    // 3, index 2 gives 0x0302. wIndex carries the language id.
    setup = {DescriptorRecipientOf(function), USB_REQUEST_GET_DESCRIPTOR,
             static_cast<USHORT>(d.DescriptorType << 8 | d.Index), d.LanguageId,
             static_cast<USHORT>(d.TransferBufferLength)};
    buffer = d.TransferBuffer, length = &d.TransferBufferLength;
  } else {
    auto &c = urb->UrbControlVendorClassRequest;
    // The direction bit comes from TransferFlags, and the URB's reserved bits are ORed into
    // bmRequestType unchanged.
    UCHAR direction = (c.TransferFlags & USBD_TRANSFER_DIRECTION_IN) ? 0x80 : 0x00;
    setup = {static_cast<UCHAR>(direction | RequestTypeOf(function) | c.RequestTypeReservedBits), c.Request, c.Value,
             c.Index, static_cast<USHORT>(c.TransferBufferLength)};
    buffer = c.TransferBuffer, length = &c.TransferBufferLength;
  }
  UsbResult r = function_.Control(setup, static_cast<UCHAR *>(buffer), *length, now);
  // Only a completed transfer updates the byte count; a stall or a pending transfer leaves the
  // caller's length as it was.
  if (r.outcome == UsbOutcome::Completed) *length = r.length;
  return UsbdOf(r.outcome);
}

USBD_STATUS UsbPort::SelectConfiguration(PURB urb, LONGLONG now) {
  auto &select = urb->UrbSelectConfiguration;
  // Configuration value 0 unconfigures the device. Pipes and the saved configuration are dropped
  // only if the device accepts it.
  if (select.ConfigurationDescriptor == nullptr) {
    USBD_STATUS usbd = UsbdOf(StandardRequest(0x00, USB_REQUEST_SET_CONFIGURATION, 0, 0, now).outcome);
    if (usbd == USBD_STATUS_SUCCESS) {
      ClosePipes(std::nullopt);
      configuration_.clear();
      configurationHandle_ = nullptr;
    }
    return usbd;
  }
  const USB_CONFIGURATION_DESCRIPTOR *c = select.ConfigurationDescriptor;
  if (c->wTotalLength < sizeof *c) return USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR;
  // A private copy is kept because later SelectInterface and OpenInterface calls read it after the
  // caller's descriptor may be gone.
  std::vector<UCHAR> copy(reinterpret_cast<const UCHAR *>(c), reinterpret_cast<const UCHAR *>(c) + c->wTotalLength);
  // Every interface block must fit the URB and name an interface of the
  // configuration before the device hears anything.
  std::vector<std::pair<PUSBD_INTERFACE_INFORMATION, ULONG>> blocks;
  // Blocks are packed one after another, each advancing by its own Length, until the URB's Length
  // is used up.
  for (ULONG offset = SelectConfigurationHeader; offset < urb->UrbHeader.Length;) {
    ULONG room = urb->UrbHeader.Length - offset;
    auto *info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(urb) + offset);
    if (room < InterfaceInformationHeader || info->Length < InterfaceInformationHeader || info->Length > room)
      return USBD_STATUS_INVALID_PARAMETER;
    std::vector<const USB_ENDPOINT_DESCRIPTOR *> endpoints;
    const USB_INTERFACE_DESCRIPTOR *d = FindInterface(copy, info->InterfaceNumber, info->AlternateSetting, endpoints);
    if (d == nullptr) return USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR;
    // The block needs room for one pipe entry per endpoint of that alternate setting.
    if (info->Length < GET_USBD_INTERFACE_SIZE(endpoints.size())) return USBD_STATUS_BUFFER_TOO_SMALL;
    blocks.emplace_back(info, info->Length);
    offset += info->Length;
  }
  USBD_STATUS usbd =
      UsbdOf(StandardRequest(0x00, USB_REQUEST_SET_CONFIGURATION, c->bConfigurationValue, 0, now).outcome);
  // If the device refuses, the old configuration, its handle and its pipes stay as they were.
  if (usbd != USBD_STATUS_SUCCESS) return usbd;
  ClosePipes(std::nullopt);
  configuration_ = std::move(copy);
  // Configuration, interface and pipe handles all come from one counter that steps by 0x10, so no
  // two are equal.
  configurationHandle_ = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(nextHandle_ += 0x10);
  for (auto &[info, room] : blocks) {
    // Alternate setting 0 is the default after SET_CONFIGURATION, so only other settings need
    // SET_INTERFACE. A refusal returns at once, and blocks opened before it keep their pipes.
    if (info->AlternateSetting != 0) {
      usbd = UsbdOf(
          StandardRequest(0x01, USB_REQUEST_SET_INTERFACE, info->AlternateSetting, info->InterfaceNumber, now).outcome);
      if (usbd != USBD_STATUS_SUCCESS) return usbd;
    }
    // The result is not checked here; each block's size and interface were checked in the loop
    // above.
    OpenInterface(*info, room);
  }
  select.ConfigurationHandle = configurationHandle_;
  return USBD_STATUS_SUCCESS;
}

USBD_STATUS UsbPort::SelectInterface(PURB urb, LONGLONG now) {
  auto &select = urb->UrbSelectInterface;
  // The handle must be the one the current configuration returned.
  if (configurationHandle_ == nullptr || select.ConfigurationHandle != configurationHandle_)
    return USBD_STATUS_INVALID_PARAMETER;
  // room is what the URB leaves for the block; Validate made sure it holds at least the fixed
  // part.
  ULONG room = urb->UrbHeader.Length - SelectInterfaceHeader;
  USBD_INTERFACE_INFORMATION &info = select.Interface;
  std::vector<const USB_ENDPOINT_DESCRIPTOR *> endpoints;
  if (info.Length > room ||
      FindInterface(configuration_, info.InterfaceNumber, info.AlternateSetting, endpoints) == nullptr)
    return USBD_STATUS_INVALID_PARAMETER;
  if (std::min<ULONG>(info.Length, room) < GET_USBD_INTERFACE_SIZE(endpoints.size()))
    return USBD_STATUS_BUFFER_TOO_SMALL;
  USBD_STATUS usbd = UsbdOf(
      StandardRequest(0x01, USB_REQUEST_SET_INTERFACE, info.AlternateSetting, info.InterfaceNumber, now).outcome);
  if (usbd != USBD_STATUS_SUCCESS) return usbd;
  // Only this interface's pipes get new handles; other interfaces keep theirs.
  ClosePipes(info.InterfaceNumber);
  OpenInterface(info, room);
  return USBD_STATUS_SUCCESS;
}

bool UsbPort::OpenInterface(USBD_INTERFACE_INFORMATION &info, ULONG room) {
  std::vector<const USB_ENDPOINT_DESCRIPTOR *> endpoints;
  const USB_INTERFACE_DESCRIPTOR *d =
      FindInterface(configuration_, info.InterfaceNumber, info.AlternateSetting, endpoints);
  // On a missing interface or too small a block, nothing in info is written and no pipes open.
  if (d == nullptr || room < GET_USBD_INTERFACE_SIZE(endpoints.size())) return false;
  info.Class = d->bInterfaceClass;
  info.SubClass = d->bInterfaceSubClass;
  info.Protocol = d->bInterfaceProtocol;
  info.InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(nextHandle_ += 0x10);
  info.NumberOfPipes = static_cast<ULONG>(endpoints.size());
  PUSBD_PIPE_INFORMATION pipes = PipesOf(info);
  for (size_t i = 0; i < endpoints.size(); ++i) {
    const USB_ENDPOINT_DESCRIPTOR *e = endpoints[i];
    // The type is bmAttributes bits 0-1. maxPacket is the full high-bandwidth size from
    // PacketBytes.
    Pipe pipe{info.InterfaceNumber, e->bEndpointAddress, static_cast<UCHAR>(e->bmAttributes & USB_ENDPOINT_TYPE_MASK),
              PacketBytes(e->wMaxPacketSize), e->bInterval};
    auto handle = reinterpret_cast<USBD_PIPE_HANDLE>(nextHandle_ += 0x10);
    pipes[i].MaximumPacketSize = pipe.maxPacket;
    pipes[i].EndpointAddress = pipe.endpoint;
    pipes[i].Interval = pipe.interval;
    // USBD_PIPE_TYPE uses the same codes as the endpoint type: control, isochronous, bulk,
    // interrupt.
    pipes[i].PipeType = static_cast<USBD_PIPE_TYPE>(pipe.type);
    pipes[i].PipeHandle = handle;
    pipes_.emplace(handle, pipe);
  }
  return true;
}

USBD_STATUS UsbPort::ResetPipe(PURB urb, LONGLONG now) {
  auto found = pipes_.find(urb->UrbPipeRequest.PipeHandle);
  if (found == pipes_.end()) return USBD_STATUS_INVALID_PIPE_HANDLE;
  // An isochronous pipe sends nothing to the device; clearing nextIsoFrame stops the next ASAP URB
  // from continuing the old stream.
  if (found->second.type == USB_ENDPOINT_TYPE_ISOCHRONOUS) {
    found->second.nextIsoFrame = 0;
    return USBD_STATUS_SUCCESS;
  }
  // Other pipes send CLEAR_FEATURE(ENDPOINT_HALT) to the endpoint as recipient.
  return UsbdOf(
      StandardRequest(0x02, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL, found->second.endpoint, now)
          .outcome);
}

// Each packet goes to the device with its bus interval (frame at full
// speed, microframe at high speed), so the device clock decides the IN
// sizes. Packets whose frame had passed when the URB arrived fail with
// BAD_START_FRAME and never reach the device; a failed packet carries no
// data (USBD_STATUS_CRC); a vanished device fails the whole URB.
void UsbPort::FinishIsochronous(Transfer &t, Finished &finished) {
  auto &iso = t.urb->UrbIsochronousTransfer;
  const Pipe *pipe = FindPipe(t.pipe);
  // Not null, because Try looks the pipe up before calling here with the lock held.
  bool in = USB_ENDPOINT_DIRECTION_IN(pipe->endpoint);
  // At high speed a frame has 8 microframes, each an eighth of a millisecond long.
  ULONG perFrame = function_.IsHighSpeed() ? 8 : 1;
  LONGLONG interval = TimeUnitsPerMillisecond / perFrame;
  auto *buffer = static_cast<UCHAR *>(iso.TransferBuffer);
  ULONG errors = 0;
  ULONG total = 0;
  bool gone = false;
  PUSBD_ISO_PACKET_DESCRIPTOR packets = iso.IsoPacket;
  std::vector<UCHAR> fetched;
  for (ULONG i = 0; i < iso.NumberOfPackets; ++i) {
    ULONG end = i + 1 < iso.NumberOfPackets ? packets[i + 1].Offset : iso.TransferBufferLength;
    ULONG room = end - packets[i].Offset;
    packets[i].Length = 0;
    // Lateness is counted in whole frames, i / perFrame. At high speed, lateFrames 1 fails packets
    // 0 to 7.
    if (i / perFrame < t.lateFrames) {
      packets[i].Status = USBD_STATUS_BAD_START_FRAME;
      ++errors;
      continue;
    }
    // The bus time of packet i is the start frame in milliseconds plus i intervals.
    LONGLONG start = static_cast<LONGLONG>(iso.StartFrame) * TimeUnitsPerMillisecond + i * interval;
    UCHAR *data = buffer + packets[i].Offset;
    UsbResult r =
        in ? function_.IsochronousIn(pipe->endpoint, start, interval, data, room)
           : function_.IsochronousOut(pipe->endpoint, start, interval, FetchOutPacket(data, room, fetched), room);
    // gone stays set once seen, so every later failure in the URB reports DEVICE_GONE rather than
    // CRC.
    gone |= r.outcome == UsbOutcome::DeviceGone;
    if (r.outcome != UsbOutcome::Completed) {
      packets[i].Status = gone ? USBD_STATUS_DEVICE_GONE : USBD_STATUS_CRC;
      ++errors;
      continue;
    }
    packets[i].Status = USBD_STATUS_SUCCESS;
    // An IN packet keeps the device's length, clamped to its slot. An OUT packet counts its whole
    // slot as sent.
    packets[i].Length = in ? std::min(r.length, room) : room;
    total += packets[i].Length;
  }
  iso.ErrorCount = errors;
  // Only IN rewrites the buffer length, and it becomes the sum of the received packet lengths.
  if (in) iso.TransferBufferLength = total;
  // The URB fails as a whole only when the device vanished or when every packet failed; partial
  // errors show only in ErrorCount and the packet statuses.
  if (gone)
    finished.usbd = USBD_STATUS_DEVICE_GONE;
  else
    finished.usbd = errors == iso.NumberOfPackets ? USBD_STATUS_ISOCH_REQUEST_FAILED : USBD_STATUS_SUCCESS;
}

}  // namespace Kernel
