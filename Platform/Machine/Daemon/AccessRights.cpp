/*
 * Turns a desired access mask into the granted one: the generic bits and MAXIMUM_ALLOWED are
 * removed and replaced by the read, write, execute or full set of the object's type, while every
 * other bit passes through. MappingOf picks the type's set and Map does the replacement. Each
 * public function then adds its type's extras, such as the limited query and set rights of
 * processes and threads or the connect right of the manager. Bits are only ever added, so nothing
 * asked for is refused.
 */
#include "AccessRights.h"

namespace machine {

namespace {

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kGenericExecute = 0x20000000u;
constexpr uint32_t kGenericAll = 0x10000000u;
constexpr uint32_t kMaximumAllowed = 0x02000000u;
constexpr uint32_t kProcessQueryInformation = 0x0400;
constexpr uint32_t kProcessQueryLimited = 0x1000;
constexpr uint32_t kThreadSetInformation = 0x0020;
constexpr uint32_t kThreadQueryInformation = 0x0040;
constexpr uint32_t kThreadSetLimited = 0x0400;
constexpr uint32_t kThreadQueryLimited = 0x0800;
constexpr uint32_t kKeyViewFlags = 0x300;  // KEY_WOW64_64KEY | KEY_WOW64_32KEY

// The published generic mappings of each type.
struct GenericMapping {
  // Each field is the set of specific and standard rights that one generic right turns into.
  uint32_t read, write, execute, all;
};

constexpr GenericMapping kEventMapping{0x00020001, 0x00020002, 0x00120000, 0x001F0003};
constexpr GenericMapping kMutexMapping{0x00020001, 0x00020000, 0x00120000, 0x001F0001};
constexpr GenericMapping kProcessMapping{0x00020410, 0x00020BEA, 0x00121000, 0x001FFFFF};
constexpr GenericMapping kThreadMapping{0x00020048, 0x00020437, 0x00121800, 0x001FFFFF};
constexpr GenericMapping kFileMapping{0x00120089, 0x00120116, 0x001200A0, 0x001F01FF};
constexpr GenericMapping kTokenMapping{0x00020008, 0x000200E0, 0x00020000, 0x000F01FF};
constexpr GenericMapping kKeyMapping{0x00020019, 0x00020006, 0x00020019, 0x000F003F};
constexpr GenericMapping kManagerMapping{0x00020014, 0x00020022, 0x00020009, 0x000F003F};
constexpr GenericMapping kServiceMapping{0x0002008D, 0x00020002, 0x00020170, 0x000F01FF};
constexpr uint32_t kManagerConnect = 0x0001;

const GenericMapping &MappingOf(ObjectType type) {
  switch (type) {
    case ObjectType::Mutex:
      return kMutexMapping;
    case ObjectType::Process:
      return kProcessMapping;
    case ObjectType::Thread:
      return kThreadMapping;
    case ObjectType::Pipe:
    case ObjectType::File:
      return kFileMapping;
    case ObjectType::Token:
      return kTokenMapping;
    // Every type not listed, events and semaphores among them, falls back to the event set.
    default:
      return kEventMapping;  // events and semaphores
  }
}

uint32_t Map(const GenericMapping &mapping, uint32_t desired) {
  // The request-only bits are cleared and every other bit passes unchanged; GENERIC_READ plus a
  // specific bit keeps that bit and adds the type's read set.
  uint32_t granted = desired & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll | kMaximumAllowed);
  if (desired & kGenericRead) granted |= mapping.read;
  if (desired & kGenericWrite) granted |= mapping.write;
  if (desired & kGenericExecute) granted |= mapping.execute;
  // MAXIMUM_ALLOWED grants the full set, the same as GENERIC_ALL.
  if (desired & (kGenericAll | kMaximumAllowed)) granted |= mapping.all;
  return granted;
}

}  // namespace

uint32_t FullAccess(ObjectType type) { return MappingOf(type).all; }

// A full query or set right brings its limited form with it.
uint32_t GrantedAccess(ObjectType type, uint32_t desired) {
  uint32_t granted = Map(MappingOf(type), desired);
  // Applied after mapping, so a generic right whose set includes full query also brings the
  // limited one.
  if (type == ObjectType::Process && (granted & kProcessQueryInformation)) granted |= kProcessQueryLimited;
  if (type == ObjectType::Thread) {
    if (granted & kThreadQueryInformation) granted |= kThreadQueryLimited;
    if (granted & kThreadSetInformation) granted |= kThreadSetLimited;
  }
  return granted;
}

uint32_t GrantedKeyAccess(uint32_t desired) { return Map(kKeyMapping, desired & ~kKeyViewFlags); }

uint32_t GrantedManagerAccess(uint32_t desired) { return Map(kManagerMapping, desired) | kManagerConnect; }

uint32_t GrantedServiceAccess(uint32_t desired) { return Map(kServiceMapping, desired); }

}  // namespace machine
