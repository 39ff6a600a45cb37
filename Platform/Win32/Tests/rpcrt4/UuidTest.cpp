// RPC's UUID calls as on Windows: new UUIDs are version 4 of the RFC 4122
// variant and differ, their text is the lower-case form without braces, and
// a planned fault reaches the caller with the UUID untouched.
#include <rpc.h>

#include <gtest/gtest.h>

#include <platform/FaultPlan.h>

#include <cstring>
#include <set>
#include <string>

namespace {

std::u16string Text(const UUID &uuid) {
  RPC_WSTR text = nullptr;
  EXPECT_EQ(UuidToStringW(&uuid, &text), RPC_S_OK);
  std::u16string copy = text ? text : u"";
  EXPECT_EQ(RpcStringFreeW(&text), RPC_S_OK);
  EXPECT_EQ(text, nullptr);
  return copy;
}

TEST(Uuid, NewUuidsAreRandomVersionFourAndDiffer) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 1000; ++i) {
    UUID uuid;
    ASSERT_EQ(UuidCreate(&uuid), RPC_S_OK);
    EXPECT_EQ(uuid.Data3 >> 12, 4);
    EXPECT_EQ(uuid.Data4[0] & 0xC0, 0x80);
    std::u16string text = Text(uuid);
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], u'4');
    EXPECT_TRUE(seen.insert(text).second) << "a repeated UUID";
  }
}

TEST(Uuid, TextIsTheLowerCaseFormWithoutBraces) {
  const UUID uuid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(Text(uuid), u"12345678-9abc-def0-0123-456789abcdef");
  EXPECT_EQ(Text(UUID{}), u"00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, APlannedFaultReachesTheCallerOnce) {
  platform::FailCall("UuidCreate", RPC_S_UUID_NO_ADDRESS);
  UUID uuid{};
  EXPECT_EQ(UuidCreate(&uuid), RPC_S_UUID_NO_ADDRESS);
  const UUID zero{};
  EXPECT_EQ(std::memcmp(&uuid, &zero, sizeof uuid), 0);
  EXPECT_EQ(UuidCreate(&uuid), RPC_S_OK);
  platform::ClearFaults();
}

}  // namespace
