/*
 * Builds and publishes the run-time audio filter factories. Create builds a descriptor set from a
 * definition and hands it to Register, which calls Publish to create a free-on-stop KS factory
 * whose create item is named by a reference string made from the friendly name. Publish writes
 * "CLSID" and "FriendlyName" into each category interface's key, then puts the set in the
 * factory's bag and makes it the factory's Context. Register then switches the interfaces from the
 * definition's enableOnCreate flag. Once Build succeeds, every failure path frees the set through
 * the given free routine, so callers never free it.
 */
#include "AudioFilterFactory.h"

#include <winerror.h>

#include "AudioFilterDescriptorSet.h"
#include "DeviceContext.h"

namespace {

ULONG WideLength(const WCHAR *text, ULONG limit) {
  ULONG length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}

// The data size counts the terminating NUL, so `value[chars]` must be the NUL: 38 characters write
// 78 bytes.
NTSTATUS SetString(HANDLE key, const WCHAR *name, const WCHAR *value, ULONG chars) {
  UNICODE_STRING valueName;
  auto nameBytes = static_cast<USHORT>(WideLength(name, 64) * sizeof(WCHAR));
  valueName = {nameBytes, nameBytes, const_cast<PWSTR>(name)};
  return ZwSetValueKey(key, &valueName, 0, REG_SZ, const_cast<WCHAR *>(value), (chars + 1) * sizeof(WCHAR));
}

}  // namespace

namespace AudioFilterFactory {

// At most ReferenceChars input characters are read and each adds at most one output character, so
// the NUL always fits. "Line in 2" gives "LINEIN2", a name with U+00A0 between two words joins
// them with "_", and an empty name gives an empty string.
void MakeReferenceString(const WCHAR *name, WCHAR (&reference)[ReferenceChars + 1]) {
  ULONG out = 0;
  for (ULONG i = 0; i < ReferenceChars && name[i] != 0; ++i) {
    WCHAR c = name[i];
    if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - u'a' + u'A');
    if (c == 0xA0) c = u'_';
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || c == u'_') reference[out++] = c;
  }
  reference[out] = 0;
}

NTSTATUS WriteFilterInterfaceKeys(PKSDEVICE device, const KSFILTER_DESCRIPTOR &filter, const WCHAR *reference,
                                  const WCHAR *name) {
  // The reference string must be the same one the factory was created with, or the registration
  // below names a different interface.
  auto referenceBytes = static_cast<USHORT>(WideLength(reference, ReferenceChars) * sizeof(WCHAR));
  UNICODE_STRING referenceString{referenceBytes, referenceBytes, const_cast<PWSTR>(reference)};
  NTSTATUS status = STATUS_SUCCESS;
  // Stops at the first failing category and returns that status; with no categories it returns
  // STATUS_SUCCESS.
  for (ULONG c = 0; c < filter.CategoriesCount && NT_SUCCESS(status); ++c) {
    // The factory registered this interface already: this names its link.
    UNICODE_STRING link{};
    status = IoRegisterDeviceInterface(device->PhysicalDeviceObject, &filter.Categories[c], &referenceString, &link);
    if (!NT_SUCCESS(status)) break;
    HANDLE key = nullptr;
    status = IoOpenDeviceInterfaceRegistryKey(&link, KEY_WRITE, &key);
    // The link is only needed to open the key, so it is freed right after, whether or not the open
    // succeeded.
    RtlFreeUnicodeString(&link);
    if (!NT_SUCCESS(status)) break;
    status = SetString(key, u"CLSID", ProxyClassId, WideLength(ProxyClassId, 64));
    // A failed CLSID write skips FriendlyName, but the key is still closed.
    if (NT_SUCCESS(status)) status = SetString(key, u"FriendlyName", name, WideLength(name, 64));
    ZwClose(key);
  }
  return status;
}

bool Matches(const AudioFilterDescriptorSet &set, const AudioFilterDefinition &definition) {
  const AudioFilterDefinition &own = set.Definition();
  ULONG length = WideLength(own.friendlyName, 64);
  if (length != WideLength(definition.friendlyName, 64)) return false;
  for (ULONG i = 0; i < length; ++i)
    if (own.friendlyName[i] != definition.friendlyName[i]) return false;
  // Two null pin names match, a null and a non-null do not, and two non-null names match when
  // their GUID values are equal.
  bool samePinName = own.pinName == definition.pinName ||
                     (own.pinName != nullptr && definition.pinName != nullptr && *own.pinName == *definition.pinName);
  return own.kindCode == definition.kindCode && own.mainEndpoint == definition.mainEndpoint &&
         own.direction == definition.direction && own.digital == definition.digital && samePinName;
}

PKSFILTERFACTORY Publish(DeviceContext &context, const KSFILTER_DESCRIPTOR &filter, const WCHAR *name, PVOID set,
                         PFNKSFREE free) {
  PAGED_CODE();
  WCHAR reference[ReferenceChars + 1];
  MakeReferenceString(name, reference);
  PKSDEVICE device = context.Device();
  PKSFILTERFACTORY factory = nullptr;
  NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, &filter, reference, nullptr,
                                          KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory);
  if (!NT_SUCCESS(status)) {
    free(set);
    return nullptr;
  }
  // The key is written before the interfaces come on, so that whoever sees
  // an interface finds its name.
  WriteFilterInterfaceKeys(device, filter, reference, name);
  // The factory's bag is changed only while the device mutex is held.
  KsAcquireDevice(device);
  status = KsAddItemToObjectBag(factory->Bag, set, free);
  KsReleaseDevice(device);
  if (!NT_SUCCESS(status)) {
    // The set is not in the bag yet, so deleting the factory does not free it, and it has to be
    // freed here.
    KsDeleteFilterFactory(factory);
    free(set);
    return nullptr;
  }
  // Context is set only once the bag owns the set, so code reading Context, such as
  // AudioPin::Attach, finds a set that lasts as long as the factory.
  factory->Context = set;
  return factory;
}

HRESULT Register(DeviceContext &context, AudioFilterDescriptorSet *set) {
  PAGED_CODE();
  const AudioFilterDefinition &definition = set->Definition();
  PKSFILTERFACTORY factory =
      Publish(context, *set->Filter(), definition.friendlyName, set, &AudioFilterDescriptorSet::Free);
  // Publish has already freed the set, so the caller must not touch it after E_FAIL.
  if (factory == nullptr) return E_FAIL;
  set->factory = factory;
  KsFilterFactorySetDeviceClassesState(factory, definition.enableOnCreate != 0);
  return S_OK;
}

HRESULT Create(DeviceContext &context, const AudioFilterDefinition &definition, AudioFilterDescriptorSet **out) {
  PAGED_CODE();
  *out = nullptr;
  // S_FALSE leaves `*out` null and builds nothing.
  if (definition.channelCount == 0) return S_FALSE;
  AudioFilterDescriptorSet *set = AudioFilterDescriptorSet::Build(definition);
  if (set == nullptr) return E_FAIL;
  HRESULT result = Register(context, set);
  if (result == S_OK) *out = set;
  return result;
}

}  // namespace AudioFilterFactory
