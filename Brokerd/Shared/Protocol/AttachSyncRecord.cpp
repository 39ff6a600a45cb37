/*
 * Packs and unpacks the attach-synchronisation record byte by byte, so its layout does not depend
 * on the machine's byte order.
 */
#include "Protocol/AttachSyncRecord.h"

#include "Utilities/Storage/VariantBlock.h"

namespace {

constexpr size_t kAttachedOffset = 8;

}  // namespace

VN::Variant MakeAttachSyncRecord(int64_t token, bool attached) {
  // Zero-initialised, so bytes 9 to 15 are zero without being written.
  uint8_t record[kAttachSyncRecordSize] = {};
  // Byte i takes bits 8i to 8i+7 of the token through an unsigned copy, so 0x0123456789ABCDEF
  // gives EF, CD, … 01.
  for (size_t i = 0; i < sizeof token; ++i) record[i] = static_cast<uint8_t>(static_cast<uint64_t>(token) >> (8 * i));
  record[kAttachedOffset] = attached ? 1 : 0;
  VN::Variant value;
  value.SetBlob(record, sizeof record);
  return value;
}

bool ReadAttachSyncRecord(const VN::Variant &value, int64_t *token, bool *attached) {
  size_t n;
  const auto *record = static_cast<const uint8_t *>(value.GetData(&n));
  // The type, size and pointer are all checked before any byte is read or any output is written.
  if (value.GetType() != VN::VariantBlock::kBlob || n != kAttachSyncRecordSize || record == nullptr) return false;
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof bits; ++i) bits |= uint64_t{record[i]} << (8 * i);
  if (token) *token = static_cast<int64_t>(bits);
  if (attached) *attached = record[kAttachedOffset] != 0;
  return true;
}
