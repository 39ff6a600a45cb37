// The clipboard calls of user32. In a machine the daemon keeps the
// clipboard for every process (ClipboardMessages.h); outside one the
// process keeps its own with the same rules (ClipboardStore). Blocks the
// system holds for the thread that has the clipboard open (those given to
// SetClipboardData, those GetClipboardData made) are freed at its empty or
// close, as Windows frees them.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <unistd.h>

#include <machine/ClipboardFile.h>
#include <machine/ClipboardMessages.h>
#include <machine/ClipboardStore.h>
#include <platform/MachineCall.h>

namespace {

// Per-process clipboard state, with lock guarding every field. holder is the thread id recorded at
// a successful open and reset to 0 at a successful close. given keeps each handle passed to
// SetClipboardData exactly once. read keeps the block GetClipboardData made for each format. Both
// lists are freed together at an empty or a close.
struct ClipboardClient {
  std::mutex lock;
  machine::ClipboardStore local;  // outside a machine
  DWORD holder = 0;               // this process's thread that holds it open, if any
  std::vector<HGLOBAL> given;
  std::map<UINT, HGLOBAL> read;
};

ClipboardClient &ClipboardOfProcess() {
  static auto *client = new ClipboardClient;  // never destroyed: calls may come during exit
  return *client;
}

// Takes both lists under the lock and leaves them empty, then calls GlobalFree only after the lock
// is dropped. A block is freed once, because it leaves the lists in the same step that collects
// it.
void ReleaseClipboardBlocks() {
  ClipboardClient &client = ClipboardOfProcess();
  std::vector<HGLOBAL> blocks;
  {
    std::lock_guard<std::mutex> held(client.lock);
    blocks.swap(client.given);
    for (auto &[format, block] : client.read) blocks.push_back(block);
    client.read.clear();
  }
  for (HGLOBAL block : blocks) GlobalFree(block);
}

template <typename Body>
Body ClipboardRequest(machine::Op op) {
  // Zero-initialised, so any field a request does not set goes out as 0.
  Body body{};
  body.header = machine::HeaderFor<Body>(op);
  return body;
}

// A request to the daemon: its error (0 success).
uint32_t AskClipboard(const void *request, size_t bytes, std::vector<uint8_t> &reply, int *receivedFd = nullptr,
                      int passFd = -1) {
  uint32_t error = 0;
  // A failed transport becomes ERROR_GEN_FAILURE. Otherwise the daemon's own error code comes
  // back, 0 on success.
  if (!platform::CallMachine(request, bytes, reply, &error, receivedFd, passFd)) return ERROR_GEN_FAILURE;
  return error;
}

// The last error is set only on failure, so a success leaves it as it was.
BOOL ClipboardResult(uint32_t error) {
  if (error != 0) SetLastError(error);
  return error == 0;
}

DWORD CallerThread() { return GetCurrentThreadId(); }
DWORD CallerProcess() { return GetCurrentProcessId(); }

// Outside a machine the local store answers under the client lock; inside one the daemon does.
// previousOwner is written only when a successful reply is long enough, so the caller must preset
// it.
uint32_t EmptyClipboardStore(uint64_t *previousOwner) {
  if (!platform::MachineLinked()) {
    std::lock_guard<std::mutex> held(ClipboardOfProcess().lock);
    return ClipboardOfProcess().local.Empty(CallerProcess(), CallerThread(), previousOwner);
  }
  auto body = ClipboardRequest<machine::ClipboardThreadRequest>(machine::Op::ClipboardEmpty);
  body.threadId = CallerThread();
  std::vector<uint8_t> reply;
  uint32_t error = AskClipboard(&body, sizeof body, reply);
  if (error == 0 && reply.size() >= sizeof(machine::ClipboardEmptyReply))
    *previousOwner = reinterpret_cast<const machine::ClipboardEmptyReply *>(reply.data())->previousOwner;
  return error;
}

uint32_t SetInClipboardStore(UINT format, const std::vector<uint8_t> *data) {
  if (!platform::MachineLinked()) {
    std::lock_guard<std::mutex> held(ClipboardOfProcess().lock);
    return ClipboardOfProcess().local.Set(CallerProcess(), CallerThread(), format,
                                          data ? std::optional<std::vector<uint8_t>>(*data) : std::nullopt);
  }
  auto body = ClipboardRequest<machine::ClipboardSetRequest>(machine::Op::ClipboardSet);
  body.threadId = CallerThread();
  body.format = format;
  // A null data pointer asks for delayed rendering: the flag is set and no bytes follow the body.
  body.flags = data ? 0 : machine::kClipboardDelayed;
  body.dataBytes = data ? data->size() : 0;
  std::vector<uint8_t> request(sizeof body);
  int fd = -1;
  // Data above the inline limit travels as a file descriptor passed beside the request; smaller
  // data is appended after the fixed body. Failing to make the file reports
  // ERROR_NOT_ENOUGH_MEMORY.
  if (data && data->size() > machine::kMaxClipboardInlineBytes) {
    if ((fd = machine::ClipboardFileOf(*data)) < 0) return ERROR_NOT_ENOUGH_MEMORY;
  } else if (data) {
    request.insert(request.end(), data->begin(), data->end());
  }
  // The size covers the body plus the inline bytes, so it can only be set after the append. The
  // body is then copied into the front of the buffer so that the copy carries it.
  body.header.size = static_cast<uint32_t>(request.size());
  std::memcpy(request.data(), &body, sizeof body);
  std::vector<uint8_t> reply;
  uint32_t error = AskClipboard(request.data(), request.size(), reply, nullptr, fd);
  // The descriptor made here is closed whether the request succeeded or not.
  if (fd >= 0) close(fd);
  return error;
}

uint32_t GetFromClipboardStore(UINT format, std::vector<uint8_t> &data) {
  if (!platform::MachineLinked()) {
    std::lock_guard<std::mutex> held(ClipboardOfProcess().lock);
    const std::vector<uint8_t> *found = nullptr;
    uint32_t error = ClipboardOfProcess().local.Get(CallerProcess(), CallerThread(), format, &found);
    // Outside a machine, data is replaced only when the store found the format.
    if (found) data = *found;
    return error;
  }
  auto body = ClipboardRequest<machine::ClipboardGetRequest>(machine::Op::ClipboardGet);
  body.threadId = CallerThread();
  body.format = format;
  std::vector<uint8_t> reply;
  int fd = -1;
  uint32_t error = AskClipboard(&body, sizeof body, reply, &fd);
  if (error == 0 && reply.size() >= sizeof(machine::ClipboardGetReply)) {
    uint64_t bytes = reinterpret_cast<const machine::ClipboardGetReply *>(reply.data())->dataBytes;
    // The reply has two shapes. With a received descriptor, dataBytes are read from it. Without
    // one, the bytes must follow the fixed reply exactly: dataBytes 5 needs a reply of
    // sizeof(ClipboardGetReply) + 5. Any other length, a failed read, or a success reply shorter
    // than the fixed part gives ERROR_INVALID_DATA.
    if (fd >= 0 ? !machine::ReadClipboardFile(fd, bytes, data) : reply.size() != sizeof(machine::ClipboardGetReply) + bytes)
      error = ERROR_INVALID_DATA;
    else if (fd < 0)
      data.assign(reply.begin() + sizeof(machine::ClipboardGetReply), reply.end());
  } else if (error == 0) {
    error = ERROR_INVALID_DATA;
  }
  if (fd >= 0) close(fd);
  return error;
}

// Whether the format is there (0 asks nothing) and the sequence number.
machine::ClipboardQueryReply QueryClipboard(UINT format) {
  // Zeroed, so a failed or short daemon reply reads as not available with sequence 0.
  machine::ClipboardQueryReply answer{};
  if (!platform::MachineLinked()) {
    std::lock_guard<std::mutex> held(ClipboardOfProcess().lock);
    answer.available = format != 0 && ClipboardOfProcess().local.Available(format);
    answer.sequence = ClipboardOfProcess().local.sequence();
    return answer;
  }
  auto body = ClipboardRequest<machine::ClipboardQueryRequest>(machine::Op::ClipboardQuery);
  body.format = format;
  std::vector<uint8_t> reply;
  if (AskClipboard(&body, sizeof body, reply) == 0 && reply.size() >= sizeof answer)
    std::memcpy(&answer, reply.data(), sizeof answer);
  return answer;
}

}  // namespace

extern "C" {

BOOL WINAPI OpenClipboard(HWND newOwner) {
  // The window handle travels as a 64-bit integer, and a null window becomes owner 0.
  auto owner = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(newOwner));
  if (!platform::MachineLinked()) {
    std::lock_guard<std::mutex> held(ClipboardOfProcess().lock);
    uint32_t error = ClipboardOfProcess().local.Open(CallerProcess(), CallerThread(), owner);
    if (error == 0) ClipboardOfProcess().holder = CallerThread();
    return ClipboardResult(error);
  }
  auto body = ClipboardRequest<machine::ClipboardOpenRequest>(machine::Op::ClipboardOpen);
  body.owner = owner;
  body.threadId = CallerThread();
  std::vector<uint8_t> reply;
  // holder is recorded only after the daemon has granted the open.
  if (!ClipboardResult(AskClipboard(&body, sizeof body, reply))) return FALSE;
  std::lock_guard<std::mutex> held(ClipboardOfProcess().lock);
  ClipboardOfProcess().holder = CallerThread();
  return TRUE;
}

BOOL WINAPI CloseClipboard() {
  uint32_t error;
  if (!platform::MachineLinked()) {
    std::lock_guard<std::mutex> held(ClipboardOfProcess().lock);
    error = ClipboardOfProcess().local.Close(CallerProcess(), CallerThread());
  } else {
    auto body = ClipboardRequest<machine::ClipboardThreadRequest>(machine::Op::ClipboardClose);
    body.threadId = CallerThread();
    std::vector<uint8_t> reply;
    error = AskClipboard(&body, sizeof body, reply);
  }
  // Blocks are freed and holder cleared only on a successful close; a failed close keeps both.
  if (error == 0) {
    ReleaseClipboardBlocks();
    std::lock_guard<std::mutex> held(ClipboardOfProcess().lock);
    ClipboardOfProcess().holder = 0;
  }
  return ClipboardResult(error);
}

// The previous owner hears of it inside the call, on its own thread, in
// whichever process it lives (this one's included).
BOOL WINAPI EmptyClipboard() {
  uint64_t previous = 0;
  if (uint32_t error = EmptyClipboardStore(&previous)) return ClipboardResult(error);
  // The store is emptied first, and only then are this process's earlier blocks freed. If the
  // store named a previous owner, it gets WM_DESTROYCLIPBOARD through SendMessageW, which waits
  // until the message is handled.
  ReleaseClipboardBlocks();
  if (previous != 0) SendMessageW(reinterpret_cast<HWND>(static_cast<uintptr_t>(previous)), WM_DESTROYCLIPBOARD, 0, 0);
  return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE memory) {
  std::vector<uint8_t> data;
  if (memory) {
    // GlobalSize returns 0 both for an empty block and on failure; clearing the last error first
    // tells the two apart.
    SetLastError(0);
    SIZE_T size = GlobalSize(memory);
    if (size == 0 && GetLastError() != 0) return nullptr;
    // Blocks above kMaxClipboardDataBytes are refused before any copy is made.
    if (size > machine::kMaxClipboardDataBytes) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (size > 0) {
      const auto *bytes = static_cast<const uint8_t *>(GlobalLock(memory));
      if (!bytes) return nullptr;
      data.assign(bytes, bytes + size);
      GlobalUnlock(memory);
    }
  }
  // The bytes are copied out, so the store holds its own copy. A null memory handle asks for
  // delayed rendering and returns null.
  if (uint32_t error = SetInClipboardStore(format, memory ? &data : nullptr)) {
    SetLastError(error);
    return nullptr;
  }
  if (memory) {
    std::lock_guard<std::mutex> held(ClipboardOfProcess().lock);
    std::vector<HGLOBAL> &given = ClipboardOfProcess().given;
    // Recorded only once even when the same handle is set for several formats, so
    // ReleaseClipboardBlocks frees it once.
    if (std::find(given.begin(), given.end(), memory) == given.end()) given.push_back(memory);
  }
  return memory;
}

HANDLE WINAPI GetClipboardData(UINT format) {
  {
    // The holder's earlier read of the format; another thread asks the store.
    std::lock_guard<std::mutex> held(ClipboardOfProcess().lock);
    auto found = ClipboardOfProcess().read.find(format);
    if (ClipboardOfProcess().holder == CallerThread() && found != ClipboardOfProcess().read.end()) return found->second;
  }
  std::vector<uint8_t> data;
  if (uint32_t error = GetFromClipboardStore(format, data)) {
    SetLastError(error);
    return nullptr;
  }
  // A zero-byte result still gets a block, and nothing is copied into it.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.size());
  if (!block) return nullptr;
  if (!data.empty()) {
    std::memcpy(GlobalLock(block), data.data(), data.size());
    GlobalUnlock(block);
  }
  std::lock_guard<std::mutex> held(ClipboardOfProcess().lock);
  // Kept so that the holder gets the same block back, and so that it is freed at the next empty or
  // close.
  ClipboardOfProcess().read[format] = block;
  return block;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format) { return QueryClipboard(format).available != 0; }

// Format 0 asks only for the sequence number.
DWORD WINAPI GetClipboardSequenceNumber() { return QueryClipboard(0).sequence; }

}  // extern "C"
