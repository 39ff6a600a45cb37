// The attach-synchronisation record: its bytes, and that a client reads back
// exactly what the broker wrote after the record crossed the pipe.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "Protocol/AttachSyncRecord.h"
#include "Protocol/ParamIds.h"
#include "Protocol/PipeMessage.h"

namespace {

// The token 0x0123456789ABCDEF must appear lowest byte first, with the flag as 1 at byte 8 and
// zeros in bytes 9 to 15.
TEST(AttachSyncRecord, HoldsTheTokenLittleEndianAndTheFlagAtByte8) {
  const VN::Variant record = MakeAttachSyncRecord(0x0123456789ABCDEF, true);
  size_t n;
  const auto *bytes = static_cast<const uint8_t *>(record.GetData(&n));
  ASSERT_EQ(record.GetType(), VN::VariantBlock::kBlob);
  ASSERT_EQ(n, kAttachSyncRecordSize);
  const uint8_t expected[] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
}

TEST(AttachSyncRecord, CrossesThePipeUnchanged) {
  // The tokens 0, -1 and the two extremes have no bits set, every bit set, only the sign bit set,
  // and all bits but the sign set, so a sign lost in the shifts would show.
  for (const int64_t token : {int64_t{0}, int64_t{-1}, INT64_MIN, INT64_MAX}) {
    for (const bool attached : {false, true}) {
      VN::RCPtr<VN::LIBuffer> buffer;
      ASSERT_GT(EncodePipeMessage(ParamIdAttachSync, MakeAttachSyncRecord(token, attached), buffer), 0);
      VN::Variant received;
      int id;
      ASSERT_GT(DecodePipeMessage(buffer, &id, &received, nullptr), 0);
      EXPECT_EQ(id, ParamIdAttachSync);
      int64_t readToken = 0;
      // Starts opposite to the expected flag, so a read that left it untouched fails.
      bool readAttached = !attached;
      ASSERT_TRUE(ReadAttachSyncRecord(received, &readToken, &readAttached));
      EXPECT_EQ(readToken, token);
      EXPECT_EQ(readAttached, attached);
    }
  }
}

TEST(AttachSyncRecord, ReadRefusesAnythingButA16ByteBlock) {
  const std::vector<uint8_t> bytes(17, 1);
  // cases[0] stays a default value; the others are a blob one byte short, a blob one byte long, an
  // 8-byte int64 and a string.
  VN::Variant cases[5];
  cases[1].SetBlob(bytes.data(), 15);
  cases[2].SetBlob(bytes.data(), 17);
  cases[3].SetFromData(VN::VariantBlock::kInt64, bytes.data(), 8);
  cases[4].SetString("0123456789abcde");
  for (const VN::Variant &value : cases) {
    SCOPED_TRACE(value.GetType());
    int64_t token = 5;
    bool attached = true;
    EXPECT_FALSE(ReadAttachSyncRecord(value, &token, &attached));
    // A refused read must leave both outputs as they were.
    EXPECT_EQ(token, 5);
    EXPECT_TRUE(attached);
  }
}

}  // namespace
