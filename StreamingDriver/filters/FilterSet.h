// The run-time filter factories of a device and the Windows audio registry
// entries that go with them, as the device context drives them: created
// after each start, rebuilt when the applied format changes, switched off
// when the model stops, removed at stop. The context calls these at
// PASSIVE_LEVEL from its PnP handlers and model callbacks.
//
// The driver's own set is RuntimeFilterSet; tests put a recorder in its
// place (DeviceContext::UseFilterSet).
#pragma once

#include <wdm.h>

class DeviceContext;

class FilterSet {
 public:
  virtual void CreateFilters(DeviceContext &context) = 0;
  virtual void RebuildAudioFilters(DeviceContext &context) = 0;
  virtual void SetFactoriesState(DeviceContext &context, bool enable) = 0;
  virtual void RemoveFactories(DeviceContext &context) = 0;
  // Windows 6.0 and later: the stored formats of the device's endpoints
  // follow the rate in force.
  virtual void UpdateEndpointFormats(DeviceContext &context, ULONG rate) = 0;
  // Windows 6.0 and later: the pin names under MediaCategories.
  virtual void RegisterMediaCategoryNames(DeviceContext &context) = 0;

 protected:
  ~FilterSet() = default;
};
