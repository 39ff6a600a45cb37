// The registry a device monitor service leaves behind, for the client
// library's tests: the driver key in the 32-bit view and instance keys with
// their attach state and times.
#pragma once

#include <windows.h>

#include <initializer_list>

#include "ObjectBase/RCPtr.h"
#include "ParmlinkApi.h"
#include "SystemServices/RegistryKey.h"

// An instance key: its name, whether it has an "Attached" key and what it
// says, and its times (0: the value is absent).
struct InstanceRecord {
  const char16_t *name;
  bool hasAttachedKey;
  bool attached;
  int64_t attachTime;
  int64_t detachTime;
};

// The driver key in the 32-bit view, from a program of the given bitness.
VN::RCPtr<VN::LRegistryKey> DriverKeyFor(bool program64);
// False when a key or value could not be written.
bool AddInstances(bool program64, std::initializer_list<InstanceRecord> instances);
// The device id the library lists for an instance key name (upper case).
ZADI_DeviceID DeviceIdOf(const char16_t *instanceName);
VN::StringW DeviceIdTextOf(const ZADI_DeviceID &id);
