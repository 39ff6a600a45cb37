/*
 * Boots the broker fixture with the filter module loaded, then finds the module's single interface
 * and opens it for scripting. SettleFilter uses the FLAG_A read counter to tell that a refresh has
 * run, and ExpectSingleWrite builds on SettleFilter.
 */
#include "FilterModuleFixture.h"

#include <cstdlib>

#include <machine/WaitUntil.h>

namespace BrokerTesting {

void FilterModuleFixture::SetUp() {
  // Set only around BrokerFixture::SetUp, so the module is loaded for this boot and later fixtures
  // don't inherit the variable.
  setenv("TAVRA_KERNEL_MODULES", TAVRA_BROKER_FILTER_DEVICE_PATH, 1);
  BrokerFixture::SetUp();
  unsetenv("TAVRA_KERNEL_MODULES");
  if (HasFatalFailure()) return;
  auto paths = machine().DeviceInterfaces(&kFilterDeviceCategory);
  ASSERT_EQ(paths.size(), 1u);
  m_path = paths[0];
  ASSERT_TRUE(m_remote.Open(m_path));
}

void FilterModuleFixture::WriteFilterInstance(bool attached, bool initialized) {
  WriteInstance(attached, initialized, m_path);
}

void FilterModuleFixture::SettleFilter() {
  for (int round = 0; round < 2; ++round) {
    const LONG before = m_remote.Counters().flagAReads;
    ASSERT_TRUE(m_remote.SignalSettings());
    ASSERT_TRUE(machine::WaitUntil([&] { return m_remote.Counters().flagAReads != before; }))
        << "no refresh followed the settings event";
  }
}

void FilterModuleFixture::ExpectSingleWrite(ULONG property, ULONG value) {
  ASSERT_TRUE(machine::WaitUntil([&] { return !m_remote.Writes().empty(); })) << "nothing was written";
  // Every write the change caused has reached the filter once a refresh has
  // read the new state back.
  ASSERT_NO_FATAL_FAILURE(SettleFilter());
  const std::vector<FilterWrite> writes = m_remote.Writes();
  // Checked only after settling, so any second write the change caused is already in the log.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].property, property);
  EXPECT_EQ(writes[0].value, value);
}

}  // namespace BrokerTesting
