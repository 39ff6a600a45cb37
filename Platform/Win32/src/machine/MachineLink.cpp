/*
 * Connects this process to the machine daemon over a channel and maps the shared arena that the
 * daemon passes back with its Hello reply. Linking happens on first use, from a descriptor named
 * in the environment, or explicitly through Attach; Detach undoes it and bumps the generation.
 * lock_ is held shared for calls and exclusive for link changes. Handles resolve through an array
 * of cached 64-bit entries indexed by handle value. The cache is dropped whenever the process
 * slot's handle serial changes, and a miss asks the daemon.
 */
#include "MachineLink.h"

#include <errhandlingapi.h>
#include <winerror.h>
#include <win32/machine.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Threads.h"

namespace win32 {

using namespace machine;

void Trace(const char *function, const char *what) { std::fprintf(stderr, "win32: %s: %s\n", function, what); }

BOOL NotImplemented(const char *function, const char *what) {
  SetLastError(NotImplementedError(function, what));
  return FALSE;
}

DWORD NotImplementedError(const char *function, const char *what) {
  Trace(function, what);
  return ERROR_CALL_NOT_IMPLEMENTED;
}

// Built once, on the first Get.
MachineLink &MachineLink::Get() {
  static MachineLink link;
  return link;
}

// The caller holds lock_ exclusively. Members are filled only after every check has passed, and
// linked_ is stored last. A thread that sees linked_ true therefore also sees the channel, the
// arena and the slot.
bool MachineLink::Link(int fd, PeerKind kind) {
  auto channel = std::make_unique<Channel>(fd);
  HelloRequest hello{HeaderFor<HelloRequest>(Op::Hello), static_cast<uint32_t>(kind), 0};
  std::vector<uint8_t> reply;
  int arenaFd = -1;
  if (!channel->Call(&hello, sizeof(hello), reply, &arenaFd) || reply.size() < sizeof(HelloReply)) return false;
  const auto &body = *reinterpret_cast<const HelloReply *>(reply.data());
  size_t textBytes = size_t{body.commandLineUnits} * sizeof(char16_t);
  // The reply must also carry the whole command line. For example, a commandLineUnits of 10 needs
  // 20 bytes after the HelloReply.
  if (body.reply.error != 0 || arenaFd < 0 || body.arenaBytes != kArenaBytes ||
      reply.size() < sizeof(HelloReply) + textBytes) {
    if (arenaFd >= 0) close(arenaFd);
    return false;
  }
  void *arena = mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE, MAP_SHARED, arenaFd, 0);
  // Closing the descriptor leaves the mapping in place.
  close(arenaFd);
  if (arena == MAP_FAILED) return false;
  channel_ = std::move(channel);
  arena_ = arena;
  processSlot_ = body.processSlot;
  handleSerial_.store(Slot(processSlot_)->handleSerial.load(), std::memory_order_release);
  commandLine_.assign(reinterpret_cast<const char16_t *>(reply.data() + sizeof(HelloReply)), body.commandLineUnits);
  generation_.fetch_add(1, std::memory_order_release);
  linked_.store(true);
  return true;
}

bool MachineLink::EnsureLinked() {
  if (linked_.load(std::memory_order_acquire)) return true;
  std::unique_lock<std::shared_mutex> exclusive(lock_);
  // The inherited channel is tried only once. Later calls return the result of that first attempt
  // without reading the environment again.
  if (channel_ || triedInherited_) return channel_ != nullptr;
  triedInherited_ = true;
  const char *fdText = std::getenv("TAVRA_CHANNEL_FD");
  if (!fdText) return false;
  int fd = std::atoi(fdText);
  // Marks the channel descriptor close-on-exec, so programs this process runs do not inherit it.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (const char *root = std::getenv("TAVRA_SYSTEM_ROOT")) systemRoot_ = root;
  if (!Link(fd, PeerKind::Program)) {
    Trace("machine", "the daemon refused this program's channel");
    return false;
  }
  return true;
}

bool MachineLink::Attach(const char *systemRoot) {
  Detach();
  // Detach runs first, and the connection is made before the lock is taken. Setting
  // triedInherited_ below stops EnsureLinked from trying the environment's channel afterwards.
  int fd = Channel::ConnectToRoot(systemRoot);
  if (fd < 0) return false;
  std::unique_lock<std::shared_mutex> exclusive(lock_);
  triedInherited_ = true;
  systemRoot_ = systemRoot;
  return Link(fd, PeerKind::Attached);
}

void MachineLink::Unlink() {
  // Cleared first, so EnsureLinked's fast path no longer reports a link.
  linked_.store(false);
  // What was kept for the machine left (mutexes owned, the shared heap) is
  // stale from here on, even before another link.
  generation_.fetch_add(1, std::memory_order_release);
  channel_.reset();
  if (arena_) munmap(arena_, kArenaBytes);
  arena_ = nullptr;
  for (auto &entry : cache_) entry.store(0);
  commandLine_.clear();
  systemRoot_.clear();
}

std::atomic<uint64_t> *MachineLink::CacheEntry(HANDLE handle) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  // Only multiples of 4 below kCachedHandles * 4 get an entry; for example, handle 8 maps to entry
  // 2. Any other handle returns null and is always asked of the daemon.
  if (value % 4 != 0 || value / 4 >= kCachedHandles) return nullptr;
  return &cache_[value / 4];
}

void MachineLink::Detach() {
  std::unique_lock<std::shared_mutex> exclusive(lock_);
  Unlink();
}

bool MachineLink::Call(const void *request, size_t bytes, std::vector<uint8_t> &reply, uint32_t *replyError,
                       int *receivedFd, int passFd) {
  if (!EnsureLinked()) {
    Trace("machine", "this process is not part of a machine");
    SetLastError(ERROR_NOT_READY);
    return false;
  }
  // Calls can run alongside one another; they are kept apart only from Attach and Detach, which
  // take the lock exclusively.
  std::shared_lock<std::shared_mutex> shared(lock_);
  if (!channel_ || !channel_->Call(request, bytes, reply, receivedFd, passFd)) {
    SetLastError(ERROR_NOT_READY);
    return false;
  }
  *replyError = reinterpret_cast<const ReplyHeader *>(reply.data())->error;
  return true;
}

namespace {

static_assert(kArenaSlots <= 0x10000, "a cached slot number has 16 bits");

uint64_t CacheValue(uint32_t type, uint32_t slot, uint32_t access) {
  // Access takes the upper 32 bits, the type the 8 bits from bit 16, and the slot the low 16 bits.
  // For example, type 3, slot 5 and access 0x1F give 0x0000001F00030005. Because the slot is never
  // 0, a stored value is never 0, so 0 can mean empty.
  return (uint64_t{access} << 32) | (uint64_t{type & 0xFF} << 16) | slot;
}

}  // namespace

bool MachineLink::Resolve(HANDLE handle, ObjectType expected, HandleTarget &target) {
  if (handle == kCurrentProcessHandle || handle == kCurrentThreadHandle) return ResolvePseudo(handle, expected, target);
  std::atomic<uint64_t> *entry = CacheEntry(handle);
  uint64_t known = 0;
  // The cache is read only for a cacheable, non-null handle of a linked process.
  if (entry && handle && EnsureLinked()) {
    DropCacheIfChangedElsewhere();
    known = entry->load(std::memory_order_acquire);
  }
  if (known == 0) {
    HandleRequest request{HeaderFor<HandleRequest>(Op::ResolveHandle), reinterpret_cast<uint64_t>(handle)};
    std::vector<uint8_t> reply;
    uint32_t error = 0;
    // The || chain rejects null and INVALID_HANDLE_VALUE before any daemon call is made.
    if (!handle || handle == INVALID_HANDLE_VALUE || !Call(&request, sizeof(request), reply, &error) || error != 0 ||
        reply.size() < sizeof(ObjectReply)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    const auto &body = *reinterpret_cast<const ObjectReply *>(reply.data());
    // Rejecting slot 0 keeps cached values non-zero, and the upper bound keeps the slot within its
    // 16 bits.
    if (body.slot == 0 || body.slot >= kArenaSlots) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    known = CacheValue(body.type, body.slot, body.access);
    if (entry) entry->store(known, std::memory_order_release);
  }
  target = {static_cast<ObjectType>((known >> 16) & 0xFF), Slot(static_cast<uint32_t>(known & 0xFFFF)),
            static_cast<uint32_t>(known >> 32)};
  // ObjectType::None accepts any type.
  if (expected == ObjectType::None || target.type == expected) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

// The entries are cleared before the new serial is published, so a thread
// that sees the serial sees them cleared; one remembered meanwhile is only
// asked of the daemon again.
void MachineLink::DropCacheIfChangedElsewhere() {
  uint32_t serial = Slot(processSlot_)->handleSerial.load(std::memory_order_acquire);
  if (serial == handleSerial_.load(std::memory_order_acquire)) return;
  for (auto &entry : cache_) entry.store(0, std::memory_order_relaxed);
  handleSerial_.store(serial, std::memory_order_release);
}

bool MachineLink::ResolveFor(HANDLE handle, ObjectType expected, uint32_t rights, HandleTarget &target) {
  if (!Resolve(handle, expected, target)) return false;
  // Every requested bit must be granted; for example, rights 0x3 against access 0x1 are refused.
  if ((target.access & rights) == rights) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

// The calling thread stands for itself by its thread object when it has
// one (CreateThread); any other thread by its process object, which cannot
// be signalled while the thread runs either.
bool MachineLink::ResolvePseudo(HANDLE handle, ObjectType expected, HandleTarget &target) {
  DispatcherSlot *thread = handle == kCurrentThreadHandle ? CurrentThreadSlot() : nullptr;
  DispatcherSlot *slot = thread ? thread : processSlot();
  ObjectType type = handle == kCurrentThreadHandle ? ObjectType::Thread : ObjectType::Process;
  if (!slot || (expected != ObjectType::None && expected != type)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Pseudo handles always get kPseudoHandleAccess and are never cached.
  target = {type, slot, kPseudoHandleAccess};
  return true;
}

void MachineLink::Remember(HANDLE handle, ObjectType type, uint32_t slot, uint32_t access) {
  std::atomic<uint64_t> *entry = CacheEntry(handle);
  // Only cacheable handles with a usable slot are stored, which keeps the non-zero rule that
  // Resolve relies on.
  if (entry && slot != 0 && slot < kArenaSlots)
    entry->store(CacheValue(static_cast<uint32_t>(type), slot, access), std::memory_order_release);
}

void MachineLink::Forget(HANDLE handle) {
  if (std::atomic<uint64_t> *entry = CacheEntry(handle)) entry->store(0, std::memory_order_release);
}

DispatcherSlot *MachineLink::processSlot() {
  if (!EnsureLinked()) return nullptr;
  return Slot(processSlot_);
}

// Returns an empty string when the process has no machine.
const std::u16string &MachineLink::commandLine() {
  EnsureLinked();
  return commandLine_;
}

std::string MachineLink::systemRoot() {
  if (!EnsureLinked()) return {};
  std::shared_lock<std::shared_mutex> shared(lock_);
  return systemRoot_;
}

const ClockPage *MachineLink::clockPage() {
  if (!EnsureLinked()) return nullptr;
  // The clock page lives in the arena's header. It is null when there is no link, in which case
  // the clock code falls back to the process's own page.
  return &static_cast<const ArenaHeader *>(arena_)->clock;
}

}  // namespace win32

extern "C" {
BOOL TavraAttachMachine(const char *systemRoot) { return win32::MachineLink::Get().Attach(systemRoot); }
void TavraDetachMachine() { win32::MachineLink::Get().Detach(); }
// Returns -1 when the handle does not resolve.
LONG TavraObjectWaiters(HANDLE object) {
  win32::HandleTarget target;
  if (!win32::MachineLink::Get().Resolve(object, machine::ObjectType::None, target)) return -1;
  return static_cast<LONG>(target.slot->waiters.load());
}
}
