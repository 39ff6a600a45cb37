/*
 * Turns the byte streams written to one MIDI OUT port into USB-MIDI event packets. ParseBytes cuts
 * each write into messages through ParseMessage and ParseSysEx, and Queue inserts them in time
 * order into one of two doubly linked lists: complete real-time messages, and everything else.
 * EmitPackets, called from a timer, returns at most one 4-byte packet per call, taking real-time
 * messages first. It then continues the message in current_ through BuildPacket and ReadBytes,
 * which hand consumed buffers back through ReleaseChunkBuffer. parseLock_ guards parsing, current_
 * and the chunks, and list locks are taken inside it, never the other way round. Init must run
 * before anything else.
 */
#include "UsbMidiCodec.h"

#include <algorithm>
#include <cstring>

#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "UsbMidiPacket.h"

namespace {

// Message states: Empty, a USB-MIDI code index once a message is complete, or one of these values.
// They sit above 0x0F so they never collide with a 4-bit code index.
constexpr UCHAR WaitFirstData = 0x12;
constexpr UCHAR WaitSecondData = 0x13;
constexpr UCHAR CarryOne = 0x10;
constexpr UCHAR CarryTwo = 0x11;
constexpr UCHAR SysExStart = 0xF0;
constexpr UCHAR SysExEnd = 0xF7;
constexpr UCHAR FirstRealTime = 0xF8;
// This is distinct from -1 (broken input) so that ParseBytes frees buffers and stops the write
// instead of skipping a byte.
constexpr int OutOfMemory = -2;

// Complete means a status byte is set (a zeroed message has status 0) and the state holds a code
// index that carries a whole message: 2, 3, 8 to 14, or 5 for any status other than a lone 0xF7.
bool IsComplete(const MidiOutMessage *m) {
  UCHAR s = m->state;
  return (m->status & 0x80) && (s == 2 || s == 3 || (s >= 8 && s <= 14) || (s == 5 && m->status != SysExEnd));
}

// 0xF0 counts as data so the opening byte of a system exclusive is read and sent in its first
// packet. Real-time and other status bytes inside a chunk are skipped, since they travel
// separately.
bool IsData(UCHAR b) { return b < 0x80 || b == SysExStart; }

// Data bytes available to send (counted up to `limit`) and whether a 0xF7
// follows them.
ULONG Scan(const MidiOutMessage *m, ULONG limit, bool &end) {
  // The scan starts at each chunk's readPosition and skips chunks whose buffer was already
  // returned. Example: with F0 7E 7F 09 unread and a limit of 3, it returns 3 with end false.
  end = false;
  ULONG count = 0;
  for (const SysExChunk *c = m->chunks; c != nullptr && count < limit; c = c->next) {
    if (c->buffer == nullptr) continue;
    for (ULONG i = c->readPosition; i < c->size && count < limit; ++i) {
      UCHAR b = c->buffer[i];
      if (b == SysExEnd) {
        end = true;
        return count;
      }
      if (IsData(b)) ++count;
    }
  }
  return count;
}

}  // namespace

void UsbMidiCodec::Init() {
  messages_ = {};
  realTime_ = {};
  // Every lock must be ready before Queue, EmitPackets or Unlink take it.
  KeInitializeSpinLock(&messages_.lock);
  KeInitializeSpinLock(&realTime_.lock);
  KeInitializeSpinLock(&parseLock_);
  notify_ = nullptr;
  current_ = nullptr;
  nextDue_ = Never;
}

void UsbMidiCodec::Destroy() {
  // Each message is unlinked and freed, but buffers are not handed back (see FreeMessage).
  for (List *list : {&messages_, &realTime_})
    while (MidiOutMessage *m = list->first) {
      Unlink(*list, m);
      FreeMessage(m, false);
    }
}

MidiOutMessage *UsbMidiCodec::NewMessage(LONGLONG time, MidiOutSource *source) {
  auto *m =
      static_cast<MidiOutMessage *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiOutMessage), StreamingObjectTag));
  if (m == nullptr) return nullptr;
  // Zeroing leaves chunks, links, linked and cut cleared, so a new message starts unlinked with no
  // data.
  std::memset(m, 0, sizeof *m);
  m->time = time;
  m->state = Empty;
  m->source = source;
  return m;
}

// Without `returnBuffers` the source is not touched at all: at Destroy it may
// be gone already.
void UsbMidiCodec::FreeMessage(MidiOutMessage *m, bool returnBuffers) {
  // This clears current_ so EmitPackets never continues a freed message. Callers unlink the
  // message first.
  if (current_ == m) current_ = nullptr;
  // The source's pending pointer is cleared only when it still refers to this message.
  if (returnBuffers && m->source != nullptr && m->source->pending == m) m->source->pending = nullptr;
  while (SysExChunk *c = m->chunks) {
    if (returnBuffers) ReleaseChunkBuffer(m, c);
    m->chunks = c->next;
    ExFreePoolWithTag(c, StreamingObjectTag);
  }
  ExFreePoolWithTag(m, StreamingObjectTag);
}

bool UsbMidiCodec::AddChunk(MidiOutMessage *m, const UCHAR *buffer, ULONG start, ULONG size) {
  auto *c = static_cast<SysExChunk *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(SysExChunk), StreamingObjectTag));
  if (c == nullptr) return false;
  *c = {buffer, start, start, size, nullptr, false};
  SysExChunk **tail = &m->chunks;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = c;
  return true;
}

HRESULT UsbMidiCodec::ParseBytes(LONGLONG time, const UCHAR *bytes, ULONG count, MidiOutSource *source) {
  // A null source, or a null buffer with bytes to read, is refused before any lock is taken.
  if (source == nullptr || (bytes == nullptr && count > 0)) return E_INVALIDARG;
  QueuedSpinLockScope guard(parseLock_, LockLevel::Raise);
  HRESULT result = 0;
  // An unfinished message from this source's previous write is taken off its list so it can be
  // re-queued once more bytes extend it.
  MidiOutMessage *m = source->pending;
  if (m != nullptr) {
    Unlink(messages_, m);
    source->pending = nullptr;
  }
  ULONG p = 0;
  while (p < count) {
    if (m == nullptr && (m = NewMessage(time, source)) == nullptr) {
      result = E_OUTOFMEMORY;
      break;
    }
    bool empty = m->state == Empty && m->chunks == nullptr;
    // A real-time byte inside a message in progress is parsed alone: a count of p + 1 limits
    // ParseMessage to that single byte. It works on a copy of the running status, and the outer
    // message resumes at the next byte.
    if (bytes[p] >= FirstRealTime && !empty) {
      // A real-time byte goes out on its own at once; the message around it
      // goes on after it.
      MidiOutMessage *r = NewMessage(time, source);
      if (r == nullptr) {
        result = E_OUTOFMEMORY;
        break;
      }
      UCHAR unchanged = source->runningStatus;
      if (ParseMessage(r, bytes, p + 1, p, unchanged) == 0)
        Queue(r);
      else
        FreeMessage(r, false);
      continue;
    }
    int r = ParseMessage(m, bytes, count, p, source->runningStatus);
    if (r == 0) {
      // Any completed system exclusive turns a result of 0 into 1. An error already stored is
      // kept.
      if (m->chunks != nullptr && result == 0) result = 1;
      Queue(m);
      m = nullptr;
    } else if (r == OutOfMemory) {
      FreeMessage(m, true);
      m = nullptr;
      result = E_OUTOFMEMORY;
      break;
    } else if (r < 0) {
      // A data byte with no running status to use is skipped and its message dropped.
      if (bytes[p] < 0x80) {
        ++p;
        FreeMessage(m, false);
      } else if (m->chunks != nullptr) {
        // System exclusive cut short by a status byte: it ends here, and its
        // last chunk stops before the bytes of the next message.
        SysExChunk *last = m->chunks;
        while (last->next != nullptr) last = last->next;
        // Only a chunk over this write's buffer ends at p; a chunk from an earlier write keeps its
        // size.
        if (last->buffer == bytes) last->size = p;
        m->cut = true;
        if (result == 0) result = 1;
        Queue(m);
      } else {
        // A short message interrupted by a status byte is dropped. p is not advanced, so the next
        // pass parses that status byte into a fresh message.
        FreeMessage(m, false);
      }
      m = nullptr;
    }
  }
  // Whatever is still unfinished stays queued and recorded as the source's pending message.
  // FirstReady skips an incomplete short message, so it is not sent before the next write
  // completes it.
  if (m != nullptr) {
    if (m->state == Empty && m->chunks == nullptr) {
      FreeMessage(m, false);
    } else {
      if (m->chunks != nullptr && result == 0) result = 1;
      Queue(m);
      source->pending = m;
    }
  }
  return result;
}

// Returns 0 when the message is complete and 1 when it needs more bytes. It returns -1 at a byte
// that breaks the message, or ParseSysEx's own result. p advances past every byte used.
int UsbMidiCodec::ParseMessage(MidiOutMessage *m, const UCHAR *bytes, ULONG count, ULONG &p, UCHAR &runningStatus) {
  while (p < count) {
    UCHAR b = bytes[p];
    if (m->state == Empty) {
      if (m->chunks != nullptr || b == SysExStart) return ParseSysEx(m, bytes, count, p);
      // Channel status bytes (below 0xF0) become the running status, system common bytes clear it,
      // and real-time bytes leave it unchanged.
      if (b & 0x80) {
        if (b < 0xF0)
          runningStatus = b;
        else if (b < FirstRealTime)
          runningStatus = 0;
        m->state = MidiMessageLength(b) == 1 ? CodeIndexForStatus(b) : WaitFirstData;
        m->status = b;
        ++p;
      } else {
        // With running status, p is not advanced, so the next pass reads this byte as data1. For
        // 90 3C 64 3E 64, the second message takes status 0x90 and produces 09 90 3E 64.
        if (!(runningStatus & 0x80)) return -1;
        m->state = WaitFirstData;
        m->status = runningStatus;
      }
    } else {
      if (m->chunks != nullptr) return ParseSysEx(m, bytes, count, p);
      if (b & 0x80) return -1;
      if (m->state == WaitFirstData) {
        m->data1 = b;
        m->state = MidiMessageLength(m->status) == 2 ? CodeIndexForStatus(m->status) : WaitSecondData;
      } else if (m->state == WaitSecondData) {
        m->data2 = b;
        m->state = CodeIndexForStatus(m->status);
      }
      ++p;
    }
    if (IsComplete(m)) return 0;
  }
  return 1;
}

int UsbMidiCodec::ParseSysEx(MidiOutMessage *m, const UCHAR *bytes, ULONG count, ULONG &p) {
  // The first chunk starts at the 0xF0 itself, so ReadBytes sends it. Parsing then moves past it.
  if (m->state == Empty && m->chunks == nullptr && bytes[p] == SysExStart) {
    if (!AddChunk(m, bytes, p, count)) return OutOfMemory;
    ++p;
  }
  SysExChunk *last = m->chunks;
  while (last->next != nullptr) last = last->next;
  // A later write's bytes get a new chunk from position 0 of that write's buffer.
  if (last->buffer != bytes) {
    if (!AddChunk(m, bytes, 0, count)) return OutOfMemory;
    last = last->next;
  }
  for (; p < count; ++p) {
    UCHAR b = bytes[p];
    if (b == SysExEnd) {
      ++p;
      last->complete = true;
      return 0;
    }
    // A real-time byte returns 1 with p on it, so ParseBytes sends it separately and then resumes
    // here. The chunk still covers that byte, but reading skips it.
    if (b >= FirstRealTime) return 1;
    if (b & 0x80) return -1;
  }
  return 1;
}

HRESULT UsbMidiCodec::Queue(MidiOutMessage *m) {
  // An empty message is refused.
  if (m->state == Empty && m->chunks == nullptr) return E_INVALIDARG;
  // Only a complete real-time message goes ahead of the rest: an undefined
  // real-time status byte (0xF9, 0xFD) that ends a write waits for the next
  // write's bytes with the other unfinished messages.
  List &list = (m->chunks == nullptr && m->status >= FirstRealTime && IsComplete(m)) ? realTime_ : messages_;
  bool earliest;
  {
    QueuedSpinLockScope guard(list.lock, LockLevel::Raise);
    // A message already linked is left where it is.
    if (m->linked) return S_OK;
    MidiOutMessage *after = list.last;
    while (after != nullptr && after->time > m->time) after = after->previous;
    m->previous = after;
    m->next = after != nullptr ? after->next : list.first;
    (m->next != nullptr ? m->next->previous : list.last) = m;
    (after != nullptr ? after->next : list.first) = m;
    m->linked = true;
    earliest = list.first == m;
  }
  // The notification runs after the list lock is released.
  if (earliest && notify_ != nullptr) notify_->OnEarliestChanged();
  return S_OK;
}

void UsbMidiCodec::Unlink(List &list, MidiOutMessage *m) {
  QueuedSpinLockScope guard(list.lock, LockLevel::Raise);
  if (!m->linked) return;
  (m->previous != nullptr ? m->previous->next : list.first) = m->next;
  (m->next != nullptr ? m->next->previous : list.last) = m->previous;
  m->next = m->previous = nullptr;
  m->linked = false;
}

MidiOutMessage *UsbMidiCodec::FirstReady(MidiOutMessage *from) const {
  while (from != nullptr && from->chunks == nullptr && !IsComplete(from)) from = from->next;
  return from;
}

bool UsbMidiCodec::CanFill(const MidiOutMessage *m) const {
  if (m->chunks == nullptr) return IsComplete(m);
  if (m->cut) return true;
  // Bytes carried from an earlier call count toward the three a packet needs. For example,
  // CarryTwo plus one scanned byte gives 3.
  ULONG carried = m->state == CarryOne ? 1 : m->state == CarryTwo ? 2 : 0;
  bool end;
  return Scan(m, 3, end) + carried >= 3 || end;
}

HRESULT UsbMidiCodec::EmitPackets(LONGLONG now, UCHAR packet[4], LONGLONG *wait) {
  // A first byte of 0xFF means that this call produced no packet.
  packet[0] = 0xFF;
  packet[1] = packet[2] = packet[3] = 0;
  LONGLONG w = Never;
  // A wait of 0 means call again at once. Times already due also give 0.
  auto until = [now](LONGLONG time) { return std::max<LONGLONG>(time - now, 0); };
  bool realTimeSent = false;
  {
    QueuedSpinLockScope guard(realTime_.lock, LockLevel::Raise);
    MidiOutMessage *e = realTime_.first;
    // A due real-time head is removed in place under the lock already held, rather than through
    // Unlink, which would take the same lock again. It has no chunks, so it is freed directly.
    if (e != nullptr && e->time <= now) {
      packet[0] = e->state;
      packet[1] = e->status;
      (e->next != nullptr ? e->next->previous : realTime_.last) = nullptr;
      realTime_.first = e->next;
      e->linked = false;
      realTimeSent = true;
    } else {
      e = nullptr;
    }
    if (realTime_.first != nullptr) w = until(realTime_.first->time);
    if (e != nullptr) ExFreePoolWithTag(e, StreamingObjectTag);
  }
  if (realTimeSent) {
    // Only the wait: the real-time packet is this call's one packet.
    QueuedSpinLockScope guard(parseLock_, LockLevel::Raise);
    if (current_ != nullptr) {
      w = std::min<LONGLONG>(w, CanFill(current_) ? 0 : 1);
    } else if (MidiOutMessage *e = FirstReady(messages_.first)) {
      w = std::min(w, until(e->time));
    }
  } else {
    QueuedSpinLockScope guard(parseLock_, LockLevel::Raise);
    if (MidiOutMessage *c = current_) {
      // false means the message has been fully sent, so it is taken out and its buffers are handed
      // back.
      if (!BuildPacket(c, packet)) {
        Unlink(messages_, c);
        FreeMessage(c, true);
      } else {
        // A sent packet with enough bytes for another means call again at once; otherwise wait 1
        // for more bytes.
        w = std::min<LONGLONG>(w, packet[0] != 0xFF && CanFill(c) ? 0 : 1);
      }
    } else if (MidiOutMessage *e = FirstReady(messages_.first)) {
      if (e->time <= now) {
        // A short message goes out in one packet and is freed at once. The wait then comes from
        // the next ready message.
        if (!BuildPacket(e, packet)) {
          MidiOutMessage *next = FirstReady(e->next);
          Unlink(messages_, e);
          FreeMessage(e, true);
          e = next;
        } else {
          current_ = e;
          // A system exclusive that cannot yet fill a packet still becomes current_, and is
          // retried in 1.
          if (packet[0] == 0xFF) w = std::min<LONGLONG>(w, 1);
        }
      }
      if (e != nullptr) w = std::min(w, until(e->time));
    }
  }
  *wait = w;
  // The due time is stored as absolute time, or Never.
  nextDue_ = w == Never ? Never : now + w;
  return S_OK;
}

// Returns false once the message needs no further call, so the caller frees it. It returns true
// while the message must stay, including a short message that is still incomplete.
bool UsbMidiCodec::BuildPacket(MidiOutMessage *m, UCHAR packet[4]) {
  packet[0] = 0xFF;
  packet[1] = packet[2] = packet[3] = 0;
  if (m->chunks == nullptr) {
    if (!IsComplete(m)) return true;
    packet[0] = m->state;
    packet[1] = m->status;
    packet[2] = m->data1;
    packet[3] = m->data2;
    return false;
  }
  ULONG carried = m->state == CarryOne ? 1 : m->state == CarryTwo ? 2 : 0;
  bool end;
  ULONG available = Scan(m, 4, end);
  bool ending = m->cut && !end && carried + available <= 3;
  bool more = true;
  // A packet goes out when three bytes are available, when 0xF7 is ahead, or when a cut message
  // ends with at most three bytes. Example: F0 7E 7F 09 01 F7 gives 04 F0 7E 7F and then 07 09 01
  // F7.
  if (end || carried + available >= 3 || ending) {
    if (carried >= 1) packet[1] = m->status;
    if (carried == 2) packet[2] = m->data1;
    m->state = Empty;
    ULONG n = carried + ReadBytes(m, packet + 1 + carried, 3 - carried, ending);
    // These are code indexes 5, 6 and 7, which end a system exclusive with one, two or three
    // bytes. n = 0 sends nothing.
    static constexpr UCHAR endings[4] = {0xFF, 5, 6, 7};
    if (n == 3 && packet[3] != SysExEnd && !ending) {
      packet[0] = 4;
    } else {
      packet[0] = endings[n];
      more = n == 0 && !ending;
    }
  } else if (available > 0) {
    // One or two bytes wait for the next buffer's bytes to fill a packet.
    UCHAR bytes[2];
    // The one or two bytes are moved into status and data1, and the state becomes CarryOne or
    // CarryTwo. This lets their buffer go back to the source before the next write arrives.
    ULONG got = ReadBytes(m, bytes, available, true);
    if (carried == 0) {
      m->status = bytes[0];
      m->data1 = bytes[1];
    } else {
      m->data1 = bytes[0];
    }
    m->state = carried + got == 1 ? CarryOne : CarryTwo;
  }
  // Only the leading chunks that have been read to the end are released.
  for (SysExChunk *c = m->chunks; c != nullptr && c->readPosition >= c->size; c = c->next) ReleaseChunkBuffer(m, c);
  return more;
}

ULONG UsbMidiCodec::ReadBytes(MidiOutMessage *m, UCHAR *destination, ULONG n, bool partial) {
  bool end;
  // Without partial, nothing is read unless n bytes are available or 0xF7 follows, so a packet is
  // never half-built.
  if (!partial && Scan(m, n, end) < n && !end) return 0;
  ULONG stored = 0;
  for (SysExChunk *c = m->chunks; c != nullptr && stored < n; c = c->next) {
    if (c->buffer == nullptr) continue;
    while (c->readPosition < c->size && stored < n) {
      UCHAR b = c->buffer[c->readPosition];
      if (b == SysExEnd) {
        destination[stored++] = b;
        // The 0xF7 ends this chunk. Anything after it in the buffer belongs to later messages.
        c->readPosition = c->size;
        return stored;
      }
      ++c->readPosition;
      if (IsData(b)) destination[stored++] = b;
    }
  }
  return stored;
}

// A buffer goes back to its source once no chunk of any message still
// needs it, so two messages in one buffer give it back once.
void UsbMidiCodec::ReleaseChunkBuffer(MidiOutMessage *m, SysExChunk *chunk) {
  const UCHAR *buffer = chunk->buffer;
  if (buffer == nullptr) return;
  chunk->buffer = nullptr;
  chunk->readPosition = chunk->size;
  // Other queued messages are checked first, then this message's other chunks. This message may
  // already be unlinked when FreeMessage calls this.
  bool inUse = BufferInUse(buffer);
  for (const SysExChunk *c = m->chunks; c != nullptr && !inUse; c = c->next) inUse = c->buffer == buffer;
  if (!inUse && m->source != nullptr) m->source->ReturnBuffer(buffer);
}

bool UsbMidiCodec::BufferInUse(const UCHAR *buffer) const {
  // Only the main list is walked, since real-time messages hold no chunks.
  for (const MidiOutMessage *m = messages_.first; m != nullptr; m = m->next)
    for (const SysExChunk *c = m->chunks; c != nullptr; c = c->next)
      if (c->buffer == buffer) return true;
  return false;
}

bool UsbMidiCodec::HoldsOutput() {
  {
    QueuedSpinLockScope guard(realTime_.lock, LockLevel::Raise);
    // The two checks take separate locks, so together they are not one snapshot.
    if (realTime_.first != nullptr) return true;
  }
  QueuedSpinLockScope guard(parseLock_, LockLevel::Raise);
  return current_ != nullptr || FirstReady(messages_.first) != nullptr;
}

HRESULT UsbMidiCodec::RemoveIncomplete(MidiOutSource *source) {
  QueuedSpinLockScope guard(parseLock_, LockLevel::Raise);
  for (MidiOutMessage *m = messages_.first; m != nullptr;) {
    MidiOutMessage *next = m->next;
    // Complete short messages and ended system exclusives stay queued. Everything else from this
    // source is dropped and its buffers are handed back.
    bool done = m->chunks != nullptr ? (m->chunks->complete || m->cut) : IsComplete(m);
    if (m->source == source && !done) {
      Unlink(messages_, m);
      FreeMessage(m, true);
    }
    m = next;
  }
  return S_OK;
}

void UsbMidiCodec::RemoveSource(MidiOutSource *source) {
  QueuedSpinLockScope guard(parseLock_, LockLevel::Raise);
  for (MidiOutMessage *m = messages_.first; m != nullptr;) {
    MidiOutMessage *next = m->next;
    if (m->source == source) {
      if (m->chunks != nullptr || !IsComplete(m)) {
        Unlink(messages_, m);
        FreeMessage(m, true);
      } else {
        // With its source cleared, a complete short message no longer touches the departing source
        // when it is freed.
        m->source = nullptr;
      }
    }
    m = next;
  }
  // The real-time lock is taken while parseLock_ is still held, keeping the parse-lock-first
  // order.
  QueuedSpinLockScope realTimeGuard(realTime_.lock, LockLevel::Raise);
  for (MidiOutMessage *m = realTime_.first; m != nullptr; m = m->next)
    if (m->source == source) m->source = nullptr;
}
