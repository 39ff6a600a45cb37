// Global memory blocks and the stream over one, as Windows documents them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// GHND and GPTR add GMEM_ZEROINIT to moveable and fixed, so the cases cover each mix, with sizes
// 0, 1, 13 and 4097 that GlobalSize must give back exactly.
TEST(GlobalMemoryTest, BlocksHaveExactlyTheAskedSizeAndCountLocks) {
  struct Case {
    UINT flags;
    SIZE_T bytes;
  };
  for (Case c :
       {Case{GMEM_MOVEABLE, 13}, Case{GHND, 1}, Case{GMEM_FIXED, 4097}, Case{GPTR, 0}}) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", " << c.bytes << " bytes");
    HGLOBAL block = GlobalAlloc(c.flags, c.bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), c.bytes);
    auto *first = static_cast<BYTE *>(GlobalLock(block));
    ASSERT_NE(first, nullptr);
    if (c.flags & GMEM_ZEROINIT) {
      for (SIZE_T i = 0; i < c.bytes; ++i) ASSERT_EQ(first[i], 0);
    }
    // A moveable handle is not the block's address, and locks nest: after two locks the first
    // unlock returns TRUE, the second returns FALSE with the last error set to NO_ERROR (hence the
    // stale ERROR_INVALID_DATA set before it), and a third fails with ERROR_NOT_LOCKED.
    if (c.flags & GMEM_MOVEABLE) {
      EXPECT_NE(static_cast<void *>(first), block);
      EXPECT_EQ(GlobalLock(block), first);
      EXPECT_TRUE(GlobalUnlock(block));
      SetLastError(ERROR_INVALID_DATA);
      EXPECT_FALSE(GlobalUnlock(block));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
      EXPECT_FALSE(GlobalUnlock(block));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
    } else {
      // A fixed block's handle is its address.
      EXPECT_EQ(static_cast<void *>(first), block);
    }
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
}

TEST(GlobalMemoryTest, AFreedHandleIsRefused) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(block), nullptr);
  // Freeing again fails by returning the handle itself.
  EXPECT_EQ(GlobalFree(block), block);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalSize(block), 0u);
}

// Fails the test unless Read returns S_OK, and gives back the number of bytes read, which at the
// end of the stream is 0.
ULONG Read(IStream *stream, void *buffer, ULONG bytes) {
  ULONG read = 0;
  EXPECT_EQ(stream->Read(buffer, bytes, &read), S_OK);
  return read;
}

// Does the same for Seek and returns the new position.
uint64_t SeekTo(IStream *stream, int64_t offset, DWORD origin) {
  LARGE_INTEGER move;
  move.QuadPart = offset;
  ULARGE_INTEGER position{};
  EXPECT_EQ(stream->Seek(move, origin, &position), S_OK);
  return position.QuadPart;
}

TEST(GlobalMemoryTest, AStreamReadsTheBlockAndTheBlockOutlivesItUnlessAskedOtherwise) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 5);
  std::memcpy(GlobalLock(block), "hello", 5);
  GlobalUnlock(block);
  IStream *stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
  char text[8] = {};
  EXPECT_EQ(Read(stream, text, 3), 3u);
  EXPECT_EQ(std::string(text, 3), "hel");
  EXPECT_EQ(Read(stream, text, 8), 2u);
  EXPECT_EQ(Read(stream, text, 8), 0u);  // at the end: S_OK, nothing read
  // Four back from the end of 5 bytes is offset 1, the 'e' of hello.
  EXPECT_EQ(SeekTo(stream, -4, STREAM_SEEK_END), 1u);
  EXPECT_EQ(Read(stream, text, 1), 1u);
  EXPECT_EQ(text[0], 'e');
  LARGE_INTEGER before;
  before.QuadPart = -10;
  // After that read the position is 2, and 2 - 10 would fall before the start.
  EXPECT_EQ(stream->Seek(before, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);

  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.cbSize.QuadPart, 5u);

  IStream *clone = nullptr;
  ASSERT_EQ(stream->Clone(&clone), S_OK);
  // The clone starts at the source's position 2 and keeps it when the source rewinds, while both
  // share the same block.
  EXPECT_EQ(SeekTo(clone, 0, STREAM_SEEK_CUR), 2u);
  EXPECT_EQ(SeekTo(stream, 0, STREAM_SEEK_SET), 0u);
  EXPECT_EQ(SeekTo(clone, 0, STREAM_SEEK_CUR), 2u);
  HGLOBAL behind = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(clone, &behind), S_OK);
  EXPECT_EQ(behind, block);
  // Both references end at 0; since FALSE was passed at creation the block survives and is freed
  // here.
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(stream->Release(), 0u);
  EXPECT_EQ(GlobalSize(block), 5u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemoryTest, WritingPastTheEndGrowsAMovableBlock) {
  IStream *stream = nullptr;
  // With no handle and TRUE, the stream allocates its own 0-byte moveable block and frees it on
  // its last release.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  HGLOBAL block = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalLock(block), nullptr);  // a movable block of 0 bytes is discarded
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISCARDED));
  ULONG written = 0;
  EXPECT_EQ(stream->Write("abc", 3, &written), S_OK);
  EXPECT_EQ(written, 3u);
  // Seeking 2 past the 3-byte end and writing one byte grows the block to 6, the gap filled with
  // zeros.
  EXPECT_EQ(SeekTo(stream, 2, STREAM_SEEK_END), 5u);
  EXPECT_EQ(stream->Write("z", 1, &written), S_OK);
  EXPECT_EQ(GlobalSize(block), 6u);
  auto *bytes = static_cast<const char *>(GlobalLock(block));
  EXPECT_EQ(std::memcmp(bytes, "abc\0\0z", 6), 0);
  GlobalUnlock(block);

  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 2);
  IStream *over = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(fixed, TRUE, &over), S_OK);
  // A fixed block cannot grow, so the 3-byte write into 2 bytes fails whole.
  EXPECT_EQ(over->Write("xyz", 3, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);
  over->Release();
  EXPECT_EQ(GlobalSize(fixed), 0u);  // freed with the stream

  IStream *unknown = nullptr;
  // The query adds a reference, so its release leaves 1 and the stream's own release frees the
  // block, after which GlobalSize fails with ERROR_INVALID_HANDLE.
  EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, reinterpret_cast<void **>(&unknown)), S_OK);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(stream->Release(), 0u);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
