// The driver's pool tags, one per kind of object. Written as Windows shows
// them: the first character is the low byte.
#pragma once

#include <wdm.h>

constexpr ULONG PoolTag(const char (&text)[5]) {
  return static_cast<ULONG>(static_cast<UCHAR>(text[0])) | static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
         static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 | static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

constexpr ULONG PassiveTimerWorkTag = PoolTag("PTwk");
constexpr ULONG RemoveLockTag = PoolTag("EDnV");
// Audio path: pool-memory ring buffers; the driver's streaming objects and
// their small buffers.
constexpr ULONG RingBufferTag = PoolTag("XiMw");
constexpr ULONG StreamingObjectTag = PoolTag("PcNw");
// USB layer: URBs, pipe records and select results, interface lists and
// configuration copies, descriptor buffers, transfer and MIDI buffers,
// transfer objects.
constexpr ULONG UrbTag = PoolTag("Urb ");
constexpr ULONG PipeTag = PoolTag("Pipe");
constexpr ULONG InfoTag = PoolTag("Info");
constexpr ULONG DescriptorTag = PoolTag("VUSB");
constexpr ULONG DataTag = PoolTag("Data");
constexpr ULONG TransferObjectTag = PoolTag("TrOb");
// MIDI byte-queue chunk buffers.
constexpr ULONG ByteQueueDataTag = PoolTag("BxSw");
// MIDI port manager: the per-port output queue array. Device core: the
// context of work deferred to PASSIVE_LEVEL.
constexpr ULONG PortQueueArrayTag = PoolTag("AdPw");
constexpr ULONG CoreWorkTag = PoolTag("Queu");
// Device context: the hardware id, its prefix and registry value buffers.
constexpr ULONG DeviceSettingsTag = PoolTag("VnDe");
// Endpoint rewrite: the key enumeration buffer and the path and device-id
// string buffers.
constexpr ULONG KeyEnumerationTag = PoolTag("VNTR");
constexpr ULONG EndpointStringTag = PoolTag("Unic");
