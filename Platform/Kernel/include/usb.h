// The USB request blocks (URBs) a client driver sends down its device stack
// with IOCTL_INTERNAL_USB_SUBMIT_URB, the USBD status codes and the pipe and
// interface information of a configuration: published names, values and
// 64-bit layouts.
#pragma once

#include <usb200.h>
#include <wdm.h>

// Every status is a signed 32-bit value, so the macros below read its class from the top bits
// alone: zero and positive values are success, negative values are errors.
typedef LONG USBD_STATUS;
typedef PVOID USBD_PIPE_HANDLE;
typedef PVOID USBD_CONFIGURATION_HANDLE;
typedef PVOID USBD_INTERFACE_HANDLE;

// ---- USBD status codes -----------------------------------------------------

#define USBD_SUCCESS(status) ((USBD_STATUS)(status) >= 0)
// Shifts the two top bits down and takes only the pattern 01 as pending. USBD_STATUS_PENDING
// 0x40000000 gives 1, success 0 gives 0, 0x80000100 gives 2 and 0xC0000004 gives 3. A pending
// status is positive, so USBD_SUCCESS is also true for it.
#define USBD_PENDING(status) ((ULONG)(status) >> 30 == 1)
// Both error groups have the top bit set: the 0x8... codes and the 0xC... codes. Both are negative
// as a LONG, so USBD_ERROR holds for both, and USBD_PENDING tells them apart as 2 and 3.
#define USBD_ERROR(status) ((USBD_STATUS)(status) < 0)

#define USBD_STATUS_SUCCESS ((USBD_STATUS)0x00000000L)
#define USBD_STATUS_PENDING ((USBD_STATUS)0x40000000L)
#define USBD_STATUS_CRC ((USBD_STATUS)0xC0000001L)
#define USBD_STATUS_STALL_PID ((USBD_STATUS)0xC0000004L)
#define USBD_STATUS_DEV_NOT_RESPONDING ((USBD_STATUS)0xC0000005L)
#define USBD_STATUS_BUFFER_OVERRUN ((USBD_STATUS)0xC000000CL)
#define USBD_STATUS_ENDPOINT_HALTED ((USBD_STATUS)0xC0000030L)
#define USBD_STATUS_NO_MEMORY ((USBD_STATUS)0x80000100L)
#define USBD_STATUS_INVALID_URB_FUNCTION ((USBD_STATUS)0x80000200L)
#define USBD_STATUS_INVALID_PARAMETER ((USBD_STATUS)0x80000300L)
#define USBD_STATUS_ERROR_BUSY ((USBD_STATUS)0x80000400L)
#define USBD_STATUS_INVALID_PIPE_HANDLE ((USBD_STATUS)0x80000600L)
#define USBD_STATUS_BAD_START_FRAME ((USBD_STATUS)0xC0000A00L)
#define USBD_STATUS_ISOCH_REQUEST_FAILED ((USBD_STATUS)0xC0000B00L)
#define USBD_STATUS_NOT_SUPPORTED ((USBD_STATUS)0xC0000E00L)
#define USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR ((USBD_STATUS)0xC0000F00L)
#define USBD_STATUS_BUFFER_TOO_SMALL ((USBD_STATUS)0xC0003000L)
#define USBD_STATUS_TIMEOUT ((USBD_STATUS)0xC0006000L)
#define USBD_STATUS_DEVICE_GONE ((USBD_STATUS)0xC0007000L)
#define USBD_STATUS_CANCELED ((USBD_STATUS)0xC0010000L)

// ---- URB functions and flags -----------------------------------------------

#define URB_FUNCTION_SELECT_CONFIGURATION 0x0000
#define URB_FUNCTION_SELECT_INTERFACE 0x0001
#define URB_FUNCTION_ABORT_PIPE 0x0002
#define URB_FUNCTION_GET_CURRENT_FRAME_NUMBER 0x0007
#define URB_FUNCTION_CONTROL_TRANSFER 0x0008
#define URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER 0x0009
#define URB_FUNCTION_ISOCH_TRANSFER 0x000A
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE 0x000B
#define URB_FUNCTION_VENDOR_DEVICE 0x0017
#define URB_FUNCTION_VENDOR_INTERFACE 0x0018
#define URB_FUNCTION_VENDOR_ENDPOINT 0x0019
#define URB_FUNCTION_CLASS_DEVICE 0x001A
#define URB_FUNCTION_CLASS_INTERFACE 0x001B
#define URB_FUNCTION_CLASS_ENDPOINT 0x001C
#define URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL 0x001E
#define URB_FUNCTION_CLASS_OTHER 0x001F
#define URB_FUNCTION_VENDOR_OTHER 0x0020
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT 0x0024
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE 0x0028
// This is the same function code, 0x001E, so a request built with either name is the same request.
#define URB_FUNCTION_RESET_PIPE URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL

// TransferFlags is a bit set: bit 0 is the direction (IN = 1, OUT = 0), bit 1 allows a short
// transfer and bit 2 starts an isochronous transfer as soon as possible. For example, IN |
// USBD_SHORT_TRANSFER_OK = 3.
#define USBD_TRANSFER_DIRECTION_OUT 0
#define USBD_TRANSFER_DIRECTION_IN 1
#define USBD_SHORT_TRANSFER_OK 2
#define USBD_START_ISO_TRANSFER_ASAP 4

// One page, 0x1000 = 4096 bytes, from PAGE_SIZE in wdm.h.
#define USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE PAGE_SIZE
#define USBD_DEFAULT_PIPE_TRANSFER 0x00000008

// The values are Control 0, Isochronous 1, Bulk 2 and Interrupt 3. These equal the
// USB_ENDPOINT_TYPE_* codes in usb100.h, so bmAttributes & USB_ENDPOINT_TYPE_MASK converts
// directly into this enum.
typedef enum _USBD_PIPE_TYPE {
  UsbdPipeTypeControl,
  UsbdPipeTypeIsochronous,
  UsbdPipeTypeBulk,
  UsbdPipeTypeInterrupt
} USBD_PIPE_TYPE;

// ---- Configuration information ---------------------------------------------

typedef struct _USBD_VERSION_INFORMATION {
  ULONG USBDI_Version;
  ULONG Supported_USB_Version;
} USBD_VERSION_INFORMATION, *PUSBD_VERSION_INFORMATION;

// The packet size and the two bytes after it fill bytes 0..3 and the enum bytes 4..7, which puts
// PipeHandle on its 8-byte boundary at offset 8. Together with the two ULONGs the block is 24
// bytes.
typedef struct _USBD_PIPE_INFORMATION {
  USHORT MaximumPacketSize;
  UCHAR EndpointAddress;
  UCHAR Interval;
  USBD_PIPE_TYPE PipeType;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG MaximumTransferSize;
  ULONG PipeFlags;
} USBD_PIPE_INFORMATION, *PUSBD_PIPE_INFORMATION;

// This is a variable-length block. Pipes[1] only declares the first pipe, and the memory must hold
// NumberOfPipes entries. Length gives the byte size of the whole block as GET_USBD_INTERFACE_SIZE
// computes it: with 1 pipe that is 48 bytes, with 3 pipes it is 48 + 2 * 24 = 96.
typedef struct _USBD_INTERFACE_INFORMATION {
  USHORT Length;
  UCHAR InterfaceNumber;
  UCHAR AlternateSetting;
  UCHAR Class;
  UCHAR SubClass;
  UCHAR Protocol;
  UCHAR Reserved;
  USBD_INTERFACE_HANDLE InterfaceHandle;
  ULONG NumberOfPipes;
  USBD_PIPE_INFORMATION Pipes[1];
} USBD_INTERFACE_INFORMATION, *PUSBD_INTERFACE_INFORMATION;

// These checks fix the 64-bit layout at compile time. Reordering or retyping a field fails the
// build, so offsets cannot shift silently.
static_assert(sizeof(USBD_PIPE_INFORMATION) == 24 && offsetof(USBD_PIPE_INFORMATION, PipeHandle) == 8);
static_assert(sizeof(USBD_INTERFACE_INFORMATION) == 48 && offsetof(USBD_INTERFACE_INFORMATION, Pipes) == 24);

// Bytes of an interface information block with `endpoints` pipes.
#define GET_USBD_INTERFACE_SIZE(endpoints) \
  (sizeof(USBD_INTERFACE_INFORMATION) + sizeof(USBD_PIPE_INFORMATION) * (endpoints) - sizeof(USBD_PIPE_INFORMATION))

// ---- URBs ------------------------------------------------------------------

struct _URB;

// Every URB starts with this header, so Function can be read through UrbHeader before the matching
// union member is chosen. Length is the byte size of the whole URB. The fields take 20 bytes, and
// padding for the pointer alignment makes 24.
struct _URB_HEADER {
  USHORT Length;
  USHORT Function;
  USBD_STATUS Status;
  PVOID UsbdDeviceHandle;
  ULONG UsbdFlags;
};

// Eight pointers give 64 bytes.
struct _URB_HCD_AREA {
  PVOID Reserved8[8];
};

// Interface begins at offset 40 (header 24 plus two pointers), and its Pipes array runs past the
// declared size. A real request is therefore larger than sizeof, and Hdr.Length must count every
// pipe actually present.
struct _URB_SELECT_CONFIGURATION {
  struct _URB_HEADER Hdr;
  PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  USBD_INTERFACE_INFORMATION Interface;
};

// Interface sits at offset 32 and the struct is 80 bytes: 32 plus one 48-byte interface block with
// one pipe. GET_SELECT_INTERFACE_REQUEST_SIZE adds 24 bytes for each further pipe.
struct _URB_SELECT_INTERFACE {
  struct _URB_HEADER Hdr;
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  USBD_INTERFACE_INFORMATION Interface;
};

// The header, the handle and the ULONG take 36 bytes, padded to 40.
struct _URB_PIPE_REQUEST {
  struct _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG Reserved;
};

struct _URB_GET_CURRENT_FRAME_NUMBER {
  struct _URB_HEADER Hdr;
  ULONG FrameNumber;
};

// Offsets are header 24, Reserved 24, Reserved0 32, TransferBufferLength 36, TransferBuffer 40,
// TransferBufferMDL 48, UrbLink 56, hca 64..127 and Reserved1 128. That puts Index at 130 and
// DescriptorType at 131, which read together little-endian form the wValue of a GET_DESCRIPTOR
// setup packet (type in the high byte).
struct _URB_CONTROL_DESCRIPTOR_REQUEST {
  struct _URB_HEADER Hdr;
  PVOID Reserved;
  ULONG Reserved0;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  struct _URB *UrbLink;
  struct _URB_HCD_AREA hca;
  USHORT Reserved1;
  UCHAR Index;
  UCHAR DescriptorType;
  USHORT LanguageId;
  USHORT Reserved2;
};

// After the same 128 bytes as the descriptor request, the setup fields follow:
// RequestTypeReservedBits at 128, Request at 129, Value at 130, Index at 132 and Reserved1 at 134,
// for 136 bytes in all. The function code picks the recipient, such as device, interface or
// endpoint.
struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
  struct _URB_HEADER Hdr;
  PVOID Reserved;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  struct _URB *UrbLink;
  struct _URB_HCD_AREA hca;
  UCHAR RequestTypeReservedBits;
  UCHAR Request;
  USHORT Value;
  USHORT Index;
  USHORT Reserved1;
};

// The fields add up to 128 bytes: header 24, handle 8, flags 4, length 4, three pointers 24, hca
// 64.
struct _URB_BULK_OR_INTERRUPT_TRANSFER {
  struct _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  struct _URB *UrbLink;
  struct _URB_HCD_AREA hca;
};

// The descriptor holds three 4-byte fields, so it takes 12 bytes with no padding. Offset and
// Length place the packet within the transfer buffer, and Status is the result for that one
// packet.
typedef struct _USBD_ISO_PACKET_DESCRIPTOR {
  ULONG Offset;
  ULONG Length;
  USBD_STATUS Status;
} USBD_ISO_PACKET_DESCRIPTOR, *PUSBD_ISO_PACKET_DESCRIPTOR;

// StartFrame, NumberOfPackets and ErrorCount follow hca at 128, 132 and 136. IsoPacket then starts
// at 140: it holds only ULONGs, so it needs just 4-byte alignment. The struct rounds to 152 bytes
// for its pointer fields.
struct _URB_ISOCH_TRANSFER {
  struct _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  struct _URB *UrbLink;
  struct _URB_HCD_AREA hca;
  ULONG StartFrame;
  ULONG NumberOfPackets;
  ULONG ErrorCount;
  USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

// All members begin with the same header, so the union's first 24 bytes are common to every
// request. The union is as large as its largest member, the 152-byte isochronous request.
typedef struct _URB {
  union {
    struct _URB_HEADER UrbHeader;
    struct _URB_SELECT_INTERFACE UrbSelectInterface;
    struct _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    struct _URB_PIPE_REQUEST UrbPipeRequest;
    struct _URB_GET_CURRENT_FRAME_NUMBER UrbGetCurrentFrameNumber;
    struct _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
    struct _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    struct _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
  };
} URB, *PURB;

static_assert(sizeof(_URB_HEADER) == 24 && sizeof(_URB_HCD_AREA) == 64);
static_assert(offsetof(_URB_SELECT_CONFIGURATION, Interface) == 40);
static_assert(offsetof(_URB_SELECT_INTERFACE, Interface) == 32 && sizeof(_URB_SELECT_INTERFACE) == 80);
static_assert(sizeof(_URB_PIPE_REQUEST) == 40 && sizeof(_URB_GET_CURRENT_FRAME_NUMBER) == 32);
static_assert(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST) == 136 &&
              offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, DescriptorType) == 131);
static_assert(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == 136 &&
              offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Request) == 129);
static_assert(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) == 128);
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12 && offsetof(_URB_ISOCH_TRANSFER, IsoPacket) == 140 &&
              sizeof(_URB_ISOCH_TRANSFER) == 152);

// Bytes of an isochronous URB with `packets` packet descriptors.
#define GET_ISO_URB_SIZE(packets) (sizeof(struct _URB_ISOCH_TRANSFER) + sizeof(USBD_ISO_PACKET_DESCRIPTOR) * (packets))
// For example, 3 pipes gives 80 + 2 * 24 = 128 bytes: one pipe is already inside the base struct.
#define GET_SELECT_INTERFACE_REQUEST_SIZE(pipes) \
  (sizeof(struct _URB_SELECT_INTERFACE) + ((pipes)-1) * sizeof(USBD_PIPE_INFORMATION))
