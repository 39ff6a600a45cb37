/*
 * Turns a request's fields into a class request addressed to an interface and hands it to the
 * root's driver with the caller's buffer. A get reads into the buffer; a set sends from it.
 */
#include "DeviceSpecific/USBAudioClassRequestTargetV2.h"

#include "DeviceSpecific/CommonMiddleware/RootModule.h"
#include "PrivatePropertySets.h"

int LUSBAudioClassRequestTargetV2::Request(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, void *data,
                                           uint32_t length, int direction) {
  if (direction != kGet && direction != kSet) return E_INVALIDARG;
  LRootModule *root = FindRoot(m_owner);
  if (!root) return E_FAIL;
  UsbClassRequest request{};
  request.type = UsbRequestTypeClass;
  request.recipient = UsbRecipientInterface;
  request.bRequest = bRequest;
  request.wValue = wValue;
  request.wIndex = wIndex;
  request.length = length;
  IDriver &driver = root->GetDriver();
  const int size = static_cast<int>(length);
  // The same length goes in the request and as the buffer size given to the driver. The driver
  // call's result is returned unchanged.
  return direction == kGet ? driver.GetValue(DriverValueUsbClassRequest, &request, sizeof(request), data, size)
                           : driver.SetValue(DriverValueUsbClassRequest, &request, sizeof(request), data, size);
}
