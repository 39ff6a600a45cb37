// Sends USB audio class requests to the device's interface 1 through the
// root's driver, as DriverValueID 4096.
#pragma once

#include <cstdint>

class LParameterizedModule;

class LUSBAudioClassRequestTargetV2 {
 public:
  enum Direction : int { kGet = 0, kSet = 1 };

  explicit LUSBAudioClassRequestTargetV2(const LParameterizedModule *owner) : m_owner(owner) {}
  virtual ~LUSBAudioClassRequestTargetV2() = default;

  // E_INVALIDARG for another direction, E_FAIL without a root.
  virtual int Request(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, void *data, uint32_t length, int direction);

 private:
  const LParameterizedModule *m_owner;
};
