// What the pin test filter is known by, in the kernel and in user mode:
// its category, its formats, its pins, the name its interface key gives it
// when it runs as a kernel module (KsPinTestDevice), and the status of a
// frame whose data broke the module's ramp.
#pragma once

#include <guiddef.h>
#include <winnt.h>

namespace KsPinTest {

// {7B2E0C01-3C4D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kCategory = {0x7B2E0C01, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {7B2E0C02-3C4D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kMajor = {0x7B2E0C02, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {7B2E0C03-3C4D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kSubA = {0x7B2E0C03, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {7B2E0C04-3C4D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kSubB = {0x7B2E0C04, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {7B2E0C05-3C4D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kSpecifier = {0x7B2E0C05, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {7B2E0C06-3C4D-4E5F-8091-A2B3C4D5E6F7}: a pin property (GET answers the
// pin's id).
inline constexpr GUID kPinPropertySet = {0x7B2E0C06, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};

// kInAsync is kIn that asks for asynchronous processing.
enum PinId : ULONG { kOut = 0, kIn = 1, kInAsync = 2, kPinCount };

inline constexpr char16_t kFriendlyName[] = u"Pin Test Filter";
inline constexpr unsigned kRampBroken = 0xC000009C;  // STATUS_DEVICE_DATA_ERROR
// The event a program that holds a pin for a test sets.
inline constexpr char16_t kProbeHolding[] = u"KsPinProbeHolding";

}  // namespace KsPinTest
