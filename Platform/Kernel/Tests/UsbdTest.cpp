// The USBD library routines against the documented results, on the
// simulated Tavra's descriptors and on broken ones.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <simulator/DescriptorSet.h>
#include <kernel/Pool.h>
#include <usbdlib.h>

#include "KernelFixture.h"

namespace {

class UsbdTest : public KernelFixture<> {
 protected:
  // The configuration copied into pool, as a driver keeps it.
  PUSB_CONFIGURATION_DESCRIPTOR Copy(const std::vector<UCHAR> &bytes) {
    // The block is sized to the exact byte count and tagged, in nonpaged pool as a driver would
    // keep it.
    auto *c = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(
        ExAllocatePoolWithTag(NonPagedPool, bytes.size(), Kernel::PoolTag("Test")));
    std::memcpy(c, bytes.data(), bytes.size());
    // Recorded so that TearDown frees it, which means each copy stays valid until the test ends.
    blocks_.push_back(c);
    return c;
  }
  void TearDown() override {
    // The copies are freed before the base fixture's own teardown runs.
    for (PVOID b : blocks_) ExFreePool(b);
    KernelFixture::TearDown();
  }
  // The first configuration of the simulated device, built with default options.
  std::vector<UCHAR> Tavra() { return Simulator::BuildTavraDescriptors({}).configurations[0]; }

 private:
  std::vector<PVOID> blocks_;
};

TEST_F(UsbdTest, ParseFindsInterfacesByEveryFieldWithWildcards) {
  PUSB_CONFIGURATION_DESCRIPTOR c = Copy(Tavra());
  struct Case {
    LONG number, alternate, cls, subclass, protocol;
    int foundNumber;  // -1: none
    int foundAlternate;
  };
  // Each case is interface number, alternate, class, subclass, protocol, where -1 matches
  // anything, followed by the expected interface and alternate. For example, class 1 with subclass
  // 3 finds interface 2 at alternate 0, and interface 4 at alternate 2 finds nothing.
  const Case cases[] = {
      {0, -1, -1, -1, -1, 0, 0}, {3, 1, -1, -1, -1, 3, 1},   {-1, -1, 1, 3, -1, 2, 0},
      {-1, 1, 1, 2, 0x20, 3, 1}, {4, 2, -1, -1, -1, -1, -1}, {-1, -1, 7, -1, -1, -1, -1},
  };
  for (const Case &k : cases) {
    PUSB_INTERFACE_DESCRIPTOR d =
        USBD_ParseConfigurationDescriptorEx(c, c, k.number, k.alternate, k.cls, k.subclass, k.protocol);
    if (k.foundNumber < 0) {
      EXPECT_EQ(d, nullptr) << k.number;
      continue;
    }
    ASSERT_NE(d, nullptr) << k.number;
    EXPECT_EQ(d->bInterfaceNumber, k.foundNumber);
    EXPECT_EQ(d->bAlternateSetting, k.foundAlternate);
  }
}

TEST_F(UsbdTest, ParseStopsAtADescriptorWithoutALengthOrPastTheEnd) {
  std::vector<UCHAR> bytes = Tavra();
  PUSB_CONFIGURATION_DESCRIPTOR whole = Copy(bytes);
  PUSB_INTERFACE_DESCRIPTOR capture = USBD_ParseConfigurationDescriptorEx(whole, whole, 4, 1, -1, -1, -1);
  ASSERT_NE(capture, nullptr);
  // The descriptor right before the capture interface.
  size_t at = static_cast<size_t>(reinterpret_cast<PUCHAR>(capture) - reinterpret_cast<PUCHAR>(whole));
  size_t before = 0;
  // Walks the descriptors by their length bytes from the start. With lengths 9 and 9 and `at` 18,
  // `before` ends at 9.
  for (size_t p = 0; p < at; p += bytes[p]) before = p;
  // A length of 0 would never advance and a length of 1 is shorter than any header, so the parse
  // must give up on both.
  for (UCHAR length : {0, 1}) {
    std::vector<UCHAR> broken = bytes;
    broken[before] = length;
    PUSB_CONFIGURATION_DESCRIPTOR c = Copy(broken);
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(c, c, 4, 1, -1, -1, -1), nullptr);
  }
  std::vector<UCHAR> shortTotal = bytes;
  // wTotalLength, at offset 2, is cut to end two bytes into that descriptor, so the capture
  // interface lies past the end. memcpy writes it in host byte order.
  USHORT total = static_cast<USHORT>(before + 2);
  std::memcpy(&shortTotal[2], &total, 2);
  PUSB_CONFIGURATION_DESCRIPTOR c = Copy(shortTotal);
  EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(c, c, 4, 1, -1, -1, -1), nullptr);
}

TEST_F(UsbdTest, CreateConfigurationRequestSizesTheUrbAndPointsEachEntryIntoIt) {
  PUSB_CONFIGURATION_DESCRIPTOR c = Copy(Tavra());
  USBD_INTERFACE_LIST_ENTRY list[6] = {};
  // list[5] stays zeroed and terminates the list.
  for (LONG j = 0; j < 5; ++j)
    list[j].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(c, c, j, 0, -1, -1, -1);
  PURB urb = USBD_CreateConfigurationRequestEx(c, list);
  ASSERT_NE(urb, nullptr);
  // Interface 2 (MIDI) has two endpoints at alternate setting 0; the others none.
  EXPECT_EQ(urb->UrbHeader.Length, 40 + 5 * 24 + 2 * 24);
  EXPECT_EQ(urb->UrbHeader.Function, URB_FUNCTION_SELECT_CONFIGURATION);
  EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationDescriptor, c);
  EXPECT_EQ(reinterpret_cast<PUCHAR>(list[0].Interface), reinterpret_cast<PUCHAR>(urb) + 40);
  EXPECT_EQ(list[2].Interface->NumberOfPipes, 2u);
  // 24 bytes of interface information plus 2 pipes of 24 bytes each.
  EXPECT_EQ(list[2].Interface->Length, 72);
  EXPECT_EQ(list[2].Interface->Pipes[0].MaximumTransferSize, USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE);
  ExFreePool(urb);

  // This copy lies outside the configuration's bytes, so the request must be refused.
  USB_INTERFACE_DESCRIPTOR outside = *list[0].InterfaceDescriptor;
  USBD_INTERFACE_LIST_ENTRY foreign[2] = {{&outside, nullptr}, {}};
  EXPECT_EQ(USBD_CreateConfigurationRequestEx(c, foreign), nullptr);
}

}  // namespace
