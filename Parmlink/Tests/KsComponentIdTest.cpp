// The component id helper against the control filter served by a kernel
// module in the machine (the broker's test filter device), across processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "KsComponentId.h"
#include "Support/BrokerFixture.h"
#include "Support/FilterDeviceControls.h"

namespace {

using BrokerTesting::kFilterComponentId;
using BrokerTesting::kFilterDeviceCategory;

class KsComponentIdTest : public BrokerTesting::BrokerFixture {
 protected:
  void SetUp() override {
    setenv("TAVRA_KERNEL_MODULES", TAVRA_BROKER_FILTER_DEVICE_PATH, 1);
    BrokerFixture::SetUp();
    unsetenv("TAVRA_KERNEL_MODULES");
  }
};

TEST_F(KsComponentIdTest, ReadsTheProductGuidOfTheFilter) {
  auto paths = machine().DeviceInterfaces(&kFilterDeviceCategory);
  ASSERT_EQ(paths.size(), 1u);
  BYTE product[16];
  std::memset(product, 0xEE, sizeof(product));
  ASSERT_EQ(QueryKsComponentId(paths[0].c_str(), product), 0);
  // Bytes 16-31 of the answer: the product, not the manufacturer before it.
  EXPECT_EQ(std::memcmp(product, &kFilterComponentId.product, sizeof(product)), 0);
  EXPECT_NE(std::memcmp(product, &kFilterComponentId.manufacturer, sizeof(product)), 0);
}

TEST_F(KsComponentIdTest, FailsForAPathWithoutDevice) {
  BYTE product[16] = {};
  EXPECT_EQ(QueryKsComponentId(u"\\\\?\\NoSuchDevice#{00000000-0000-0000-0000-000000000000}", product), E_FAIL);
}

}  // namespace
