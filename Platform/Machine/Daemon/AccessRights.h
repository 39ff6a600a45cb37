// What a handle is granted: the desired access with the generic rights
// (GENERIC_READ/WRITE/EXECUTE/ALL) and MAXIMUM_ALLOWED replaced by the
// object type's specific rights, as the object manager maps them. The
// machine has no DACLs on these objects, so everything asked for is granted.
#pragma once

#include <cstdint>

#include <machine/Messages.h>

namespace machine {

// Every right of the type (what Create* grants).
uint32_t FullAccess(ObjectType type);
uint32_t GrantedAccess(ObjectType type, uint32_t desired);
// Registry keys (KEY_READ, KEY_WRITE, KEY_ALL_ACCESS...); the view flags
// KEY_WOW64_* are not rights and are dropped.
uint32_t GrantedKeyAccess(uint32_t desired);
// The service control manager and services (SC_MANAGER_*, SERVICE_*); an
// open of the manager always gets SC_MANAGER_CONNECT.
uint32_t GrantedManagerAccess(uint32_t desired);
uint32_t GrantedServiceAccess(uint32_t desired);

}  // namespace machine
