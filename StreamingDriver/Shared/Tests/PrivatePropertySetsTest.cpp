// The set GUIDs are typed in as structure initialisers; their text forms are
// what the driver's clients and its documentation compare against.
#include <gtest/gtest.h>

#include <string>

#include <objbase.h>

#include "PrivatePropertySets.h"

namespace {

std::u16string GuidText(const GUID &guid) {
  WCHAR text[39];
  EXPECT_EQ(StringFromGUID2(guid, text, 39), 39);
  return std::u16string(text);
}

TEST(PrivatePropertySets, SetGuidsHaveTheirPublishedTexts) {
  const struct {
    const GUID &guid;
    const char16_t *text;
  } cases[] = {
      {KSPROPSETID_DeviceSettings, u"{55A8C0F3-67A0-4AF8-9C0D-EC86AE3F6789}"},
      {KSPROPSETID_DirectStreaming, u"{EC564D60-879D-44B9-8AFF-9B9656A80B36}"},
      {KSPROPSETID_UsbRequest, u"{3961234E-B801-4B28-8FAA-5BB5DC0EF610}"},
      {KSEVENTSETID_DeviceSettings, u"{55A8C0F3-67A0-4AF8-9C0D-EC86AE3F6789}"},
      {KSEVENTSETID_UsbRequest, u"{3961234E-B801-4B28-8FAA-5BB5DC0EF610}"},
  };
  for (const auto &c : cases) EXPECT_EQ(GuidText(c.guid), c.text);
}

}  // namespace
