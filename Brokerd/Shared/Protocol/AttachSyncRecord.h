// The value of the attach-synchronisation notification (id -4): a 16-byte
// byte block holding the asking connection's token (int64, little-endian) and
// the instance's attached flag at byte 8; bytes 9-15 are zero and not read.
// A client that receives the record carrying its own token knows that every
// notification after it is meant for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Utilities/Storage/Variant.h"

inline constexpr size_t kAttachSyncRecordSize = 16;

VN::Variant MakeAttachSyncRecord(int64_t token, bool attached);

// False, outputs unchanged, for anything but a 16-byte byte block.
bool ReadAttachSyncRecord(const VN::Variant &value, int64_t *token, bool *attached);
