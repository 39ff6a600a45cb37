// IOCTL_KS_PROPERTY: the request is looked up in the filter's automation
// table by set and id, and refused before any handler runs when the table
// does not admit it:
//
// | case                                  | status                        |
// |---------------------------------------|-------------------------------|
// | request shorter than KSPROPERTY       | STATUS_INVALID_BUFFER_SIZE    |
// | neither GET nor SET, or both          | STATUS_INVALID_PARAMETER      |
// | unknown set                           | STATUS_PROPSET_NOT_FOUND      |
// | unknown id in a known set             | STATUS_NOT_FOUND              |
// | no handler for the direction          | STATUS_INVALID_DEVICE_REQUEST |
// | request below the item's MinProperty  | STATUS_INVALID_BUFFER_SIZE    |
// | no data buffer, MinData above 0       | STATUS_BUFFER_OVERFLOW, with  |
// |                                       | MinData as the length         |
// | data below MinData                    | STATUS_BUFFER_TOO_SMALL       |
//
// KSPROPSETID_General's component id is answered from the filter
// descriptor's ComponentId when the table has no GET handler for it. Items
// the object's table lacks are looked up in the stand-in's own table: on a
// filter KSPROPSETID_Pin's DATAINTERSECTION, on a pin KSPROPSETID_Connection's
// STATE and KSPROPSETID_Stream's MASTERCLOCK (KsPinProperty.cpp). An
// admitted request that the fault plan takes is answered by the plan
// instead of the handler (KsPropertyFaults.cpp).
#include <cstring>

#include "KsObjects.h"

namespace Kernel::Ks {

namespace {

constexpr KSPROPERTY_ITEM kComponentIdItem = {
    KSPROPERTY_GENERAL_COMPONENTID, {nullptr}, sizeof(KSPROPERTY), sizeof(KSCOMPONENTID), {nullptr}, nullptr, 0,
    nullptr,                        nullptr,   0};

const KSPROPERTY_ITEM *FindItem(const KSAUTOMATION_TABLE *table, const KSPROPERTY &request, NTSTATUS &status) {
  status = STATUS_PROPSET_NOT_FOUND;
  if (table == nullptr) return nullptr;
  for (ULONG s = 0; s < table->PropertySetsCount; ++s) {
    const KSPROPERTY_SET &set = table->PropertySets[s];
    if (set.Set == nullptr || *set.Set != request.Set) continue;
    status = STATUS_NOT_FOUND;
    for (ULONG i = 0; i < set.PropertiesCount; ++i)
      if (set.PropertyItem[i].PropertyId == request.Id) return &set.PropertyItem[i];
  }
  return nullptr;
}

bool IsComponentId(const KSPROPERTY &request) {
  return request.Set == KSPROPSETID_General && request.Id == KSPROPERTY_GENERAL_COMPONENTID;
}

}  // namespace

NTSTATUS DispatchProperty(const KSAUTOMATION_TABLE *table, const KSAUTOMATION_TABLE &builtIn,
                          const KSCOMPONENTID *componentId, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  auto *request = static_cast<PKSPROPERTY>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
  PVOID data = irp->UserBuffer;
  if (request == nullptr || inputLength < sizeof(KSPROPERTY)) return Complete(irp, STATUS_INVALID_BUFFER_SIZE);
  ULONG direction = request->Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET);
  if (direction != KSPROPERTY_TYPE_GET && direction != KSPROPERTY_TYPE_SET)
    return Complete(irp, STATUS_INVALID_PARAMETER);
  NTSTATUS status;
  const KSPROPERTY_ITEM *item = FindItem(table, *request, status);
  if (item == nullptr) {
    NTSTATUS builtInStatus;
    item = FindItem(&builtIn, *request, builtInStatus);
    // The closer miss is reported: an unknown id of a known set.
    if (item == nullptr && builtInStatus == STATUS_NOT_FOUND) status = builtInStatus;
  }
  bool fromDescriptor = IsComponentId(*request) && componentId != nullptr &&
                        (item == nullptr || item->GetPropertyHandler == nullptr);
  if (fromDescriptor) item = &kComponentIdItem;
  if (item == nullptr) return Complete(irp, status);
  PFNKSHANDLER handler = direction == KSPROPERTY_TYPE_GET ? item->GetPropertyHandler : item->SetPropertyHandler;
  if (handler == nullptr && !(fromDescriptor && direction == KSPROPERTY_TYPE_GET))
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  if (inputLength < item->MinProperty) return Complete(irp, STATUS_INVALID_BUFFER_SIZE);
  if (item->MinData != 0 && (data == nullptr || outputLength == 0))
    return Complete(irp, STATUS_BUFFER_OVERFLOW, item->MinData);
  if (outputLength < item->MinData) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
  if (fromDescriptor) {
    std::memcpy(data, componentId, sizeof(KSCOMPONENTID));
    return Complete(irp, STATUS_SUCCESS, sizeof(KSCOMPONENTID));
  }
  ULONG_PTR planned = 0;
  if (PlannedPropertyAnswer(*request, data, outputLength, status, planned)) return Complete(irp, status, planned);
  irp->IoStatus.Information = 0;
  status = handler(irp, request, data);
  // A handler that pends the request completes it later.
  if (status == STATUS_PENDING) return status;
  return Complete(irp, status, irp->IoStatus.Information);
}

}  // namespace Kernel::Ks
