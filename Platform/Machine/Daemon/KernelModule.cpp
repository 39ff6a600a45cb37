/*
 * Loads a driver's shared object, builds its driver object and registry path from the file's base
 * name, and calls DriverEntry. Unload calls DriverUnload and closes the library. library_ is set
 * only once DriverEntry has succeeded, so Loaded() stays false after any failed load.
 */
#include "KernelModule.h"

#include <dlfcn.h>

#include <machine/Text.h>

namespace machine {

namespace {

using DriverEntryRoutine = NTSTATUS (*)(PDRIVER_OBJECT, PUNICODE_STRING);

UNICODE_STRING CountedText(std::u16string &text) {
  // Both lengths are byte counts with no terminator. The buffer points into the given string, so
  // the driver object's names are backed by the members.
  auto bytes = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  return {bytes, bytes, text.data()};
}

}  // namespace

KernelModule::~KernelModule() { Unload(); }

NTSTATUS KernelModule::Load(const std::string &path, std::string &why) {
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto entry = library ? reinterpret_cast<DriverEntryRoutine>(dlsym(library, "DriverEntry")) : nullptr;
  if (entry == nullptr) {
    const char *error = dlerror();
    why = error ? error : "no DriverEntry";
    if (library) dlclose(library);
    return STATUS_DRIVER_UNABLE_TO_LOAD;
  }
  path_ = path;
  // For "/mods/Foo.sys.so" the base is "Foo.sys.so", the driver name is "\Driver\Foo", and
  // substr(8) drops the 8-unit prefix to leave "Foo".
  std::string base = path.substr(path.find_last_of('/') + 1);
  name_ = u"\\Driver\\" + ToUtf16(base.substr(0, base.find('.')));
  serviceName_ = name_.substr(8);
  serviceKey_ = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + serviceName_;
  driver_ = {};
  extension_ = {};
  driver_.Type = 4;
  driver_.Size = sizeof(DRIVER_OBJECT);
  driver_.DriverExtension = &extension_;
  driver_.DriverName = CountedText(name_);
  extension_.DriverObject = &driver_;
  extension_.ServiceKeyName = CountedText(serviceName_);
  UNICODE_STRING registryPath = CountedText(serviceKey_);
  // registryPath is a local, valid only for this call.
  NTSTATUS status = entry(&driver_, &registryPath);
  if (!NT_SUCCESS(status)) {
    why = "DriverEntry failed";
    dlclose(library);
    return status;
  }
  library_ = library;
  return status;
}

void KernelModule::Unload() {
  // Unload does nothing unless a load succeeded, which lets the destructor call it
  // unconditionally.
  if (library_ == nullptr) return;
  if (driver_.DriverUnload != nullptr) driver_.DriverUnload(&driver_);
  dlclose(library_);
  library_ = nullptr;
}

}  // namespace machine
