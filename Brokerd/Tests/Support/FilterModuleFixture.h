// The broker fixture with the control filter kernel module: the machine's
// daemon loads the module at boot, the instance's LastPath names the
// module's interface, and the test scripts the filter through RemoteFilter.
// Shared by the broker's device tests and the panel engine's tests, whose
// broker program reaches the filter from its own process.
#pragma once

#include <string>

#include "BrokerFixture.h"
#include "RemoteFilter.h"

namespace BrokerTesting {

class FilterModuleFixture : public BrokerFixture {
 protected:
  void SetUp() override;

  // The instance as the service leaves it, its LastPath naming the module's
  // interface.
  void WriteFilterInstance(bool attached, bool initialized);
  // Returns once every change made to the filter before the call has been
  // read by a refresh of the settings event: two rounds of signal-and-wait,
  // since a refresh already under way may have read the device before the
  // change. Delivery to the clients is the caller's barrier.
  void SettleFilter();
  // Waits for the filter's first write and, once settled, checks that it was
  // the only one: `property` set to `value`.
  void ExpectSingleWrite(ULONG property, ULONG value);

  std::u16string m_path;
  RemoteFilter m_remote;
};

}  // namespace BrokerTesting
