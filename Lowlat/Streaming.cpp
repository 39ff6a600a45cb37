// Buffers and streaming: the host's double buffers as blocks of the shared
// heap mapped into every open device's direct stream, the start and stop of
// the master device's stream, the buffer-switch thread that turns its half
// events into the host's buffer switches, the filled-half reports with the
// status bits they bring back, and the sample position.
#include <windows.h>

#include <timeapi.h>

#include <algorithm>

#include "BufferMaps.h"
#include "MmcssScope.h"
#include "SplitWords.h"
#include "VantorASIO.h"

namespace {

// The workstation host's private messages for the status bits.
constexpr LONG kHostMessageOtherRate = 208;
constexpr LONG kHostMessageNotLocked = 209;
struct OptionMessage {
  ULONG bit;
  LONG selector;
};
// Reported only when the host's option word is set.
constexpr OptionMessage kOptionMessages[] = {{kDirectStatusLate, 201},
                                             {kDirectStatusCaptureOverflow, 204},
                                             {kDirectStatusUsbOutTrouble, 205},
                                             {kDirectStatusUsbInTrouble, 206}};
// Reset requests for these bits, though the kernel does not set them today.
constexpr ULONG kResetBits[] = {0x10, 0x20};

constexpr ULONG kTimeInfoValid = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
constexpr ULONG kTimeInfoChanges = kSampleRateChanged | kClockSourceChanged;

// The system time of a switch: the multimedia timer's milliseconds in
// nanoseconds.
unsigned long long SystemTimeNanoseconds() { return static_cast<unsigned long long>(timeGetTime()) * 1000000ull; }

}  // namespace

VantorASIO::SwitchThread::~SwitchThread() {
  if (thread) CloseHandle(thread);
  for (HANDLE half : halves)
    if (half) CloseHandle(half);
}

bool VantorASIO::HasBuffers() {
  std::lock_guard guard(m_bufferLock);
  return m_callbacks.load() || m_inputSlotCount > 0 || m_outputSlotCount > 0;
}

// A createBuffers while buffers exist first does what disposeBuffers does:
// the kernel keeps a direction's first map, so new blocks would otherwise
// go nowhere while the old ones leaked. Without an open master device
// (after an unplug) nothing is created: the host hears why at once, not at
// its start.
ASIOError VantorASIO::createBuffers(ASIOBufferInfo *bufferInfos, LONG numChannels, LONG bufferSize,
                                    ASIOCallbacks *callbacks) {
  if (HasBuffers()) disposeBuffers();
  bool undo = false;
  ASIOError result = CreateBuffersLocked(bufferInfos, numChannels, bufferSize, callbacks, undo);
  // Blocks of a refused set are freed outside the state lock, as
  // disposeBuffers waits for switch threads.
  if (undo) disposeBuffers();
  return result;
}

ASIOError VantorASIO::CreateBuffersLocked(ASIOBufferInfo *bufferInfos, LONG numChannels, LONG bufferSize,
                                          ASIOCallbacks *callbacks, bool &undo) {
  std::lock_guard state(m_stateLock);
  if (numChannels < 0 || (numChannels > 0 && !bufferInfos) || !callbacks) return ASE_InvalidParameter;
  if (!MasterOpen()) return ASE_HWMalfunction;
  m_bufferSize = bufferSize;
  for (int i = 0; i < kDeviceEntries; ++i)
    if (EntryOpen(i) && !SetDeviceValue(i, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE,
                                        static_cast<ULONG>(bufferSize)))
      return ASE_InvalidParameter;
  for (int i = 0; i < kDeviceEntries; ++i) {
    ULONG size = 0;
    if (EntryOpen(i) && (!GetDeviceProperty(i, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE,
                                            &size, sizeof size) ||
                         size != static_cast<ULONG>(bufferSize)))
      return ASE_InvalidParameter;
  }

  const SIZE_T blockSize = 2 * static_cast<SIZE_T>(bufferSize) * sizeof(LONG);
  bool outOfMemory = false;
  bool invalid = false;
  {
    std::lock_guard guard(m_bufferLock);
    for (LONG k = 0; k < numChannels && !invalid; ++k) {
      ASIOBufferInfo &info = bufferInfos[k];
      const bool input = info.isInput != ASIOFalse;
      const LONG total = input ? m_inputChannels : m_outputChannels;
      int &count = input ? m_inputSlotCount : m_outputSlotCount;
      if (info.channelNum < 0 || info.channelNum >= total || count >= total) {
        invalid = true;
        break;
      }
      void *block = VirtualAlloc(nullptr, blockSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
      (input ? m_inputSlots : m_outputSlots)[count] = info.channelNum;
      (input ? m_inputBlocks : m_outputBlocks)[count] = block;
      ++count;
      info.buffers[0] = block;
      info.buffers[1] = block ? static_cast<BYTE *>(block) + blockSize / 2 : nullptr;
      outOfMemory |= block == nullptr;
    }
  }
  if (invalid || outOfMemory) {
    undo = true;
    return invalid ? ASE_InvalidParameter : ASE_NoMemory;
  }

  m_callbacks = callbacks;
  m_time = {};
  const bool timeInfo = callbacks->asioMessage && callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr);
  m_timeInfoMode = timeInfo;
  if (timeInfo) {
    m_time.timeInfo.speed = 1.0;
    m_time.timeInfo.sampleRate = m_sampleRate;
    m_time.timeInfo.flags = kTimeInfoValid;
    m_time.timeCode.speed = 1.0;
    m_time.timeCode.flags = kTcValid | kTcRunning;
    m_timeInfoFlags &= ~kTimeInfoChanges;
  }
  MapBuffers(bufferSize);
  return ASE_OK;
}

// The kernel's answers are not checked (a refused map leaves those channels
// silent).
void VantorASIO::MapBuffers(LONG bufferSize) {
  auto maps = std::make_unique<BufferTable64[][2]>(kDeviceEntries);
  {
    std::lock_guard guard(m_bufferLock);
    Lowlat::BuildBufferMaps(maps.get(), kDeviceEntries,
                            {m_inputRoutes, m_inputSlots, m_inputBlocks, m_inputSlotCount},
                            {m_outputRoutes, m_outputSlots, m_outputBlocks, m_outputSlotCount}, bufferSize);
  }
  for (int i = 0; i < kDeviceEntries; ++i) {
    if (!EntryOpen(i)) continue;
    for (int direction = 0; direction < 2; ++direction)
      SetDeviceProperty(i, KSPROPSETID_DirectStreaming,
                        direction == 0 ? KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS
                                       : KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS,
                        &maps[i][direction], sizeof(BufferTable64));
  }
}

// The kernel lets go of the blocks before they are freed, and they are
// freed only once no switch thread is left that may be inside the host's
// callback (one another path ended, an unplug's for one), however long
// that takes; on the switch thread itself, its own callback is the caller.
ASIOError VantorASIO::disposeBuffers() {
  std::vector<void *> blocks;
  {
    std::lock_guard state(m_stateLock);
    m_callbacks = nullptr;
    StopLocked();
    {
      std::lock_guard guard(m_bufferLock);
      m_inputSlotCount = m_outputSlotCount = 0;
    }
    for (int i = 0; i < kDeviceEntries; ++i) {
      if (!EntryOpen(i)) continue;
      SetDeviceValue(i, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_RELEASE_INPUT_BUFFERS, 0);
      SetDeviceValue(i, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_RELEASE_OUTPUT_BUFFERS, 0);
    }
    blocks = TakeBlocks();
  }
  WaitForSwitchThreads(INFINITE);
  FreeBlocks(blocks);
  return ASE_OK;
}

std::vector<void *> VantorASIO::TakeBlocks() {
  std::vector<void *> blocks;
  std::lock_guard guard(m_bufferLock);
  for (LONG k = 0; k < kChannelTableSize; ++k) {
    for (void **block : {&m_inputBlocks[k], &m_outputBlocks[k]}) {
      if (*block) blocks.push_back(*block);
      *block = nullptr;
    }
    m_inputSlots[k] = m_outputSlots[k] = k;
  }
  return blocks;
}

void VantorASIO::FreeBlocks(const std::vector<void *> &blocks) {
  for (void *block : blocks) VirtualFree(block, 0, MEM_RELEASE);
}

bool VantorASIO::ChannelHasBuffer(bool input, LONG channel) {
  std::lock_guard guard(m_bufferLock);
  const LONG *slots = input ? m_inputSlots : m_outputSlots;
  const int count = input ? m_inputSlotCount : m_outputSlotCount;
  for (int k = 0; k < count; ++k)
    if (slots[k] == channel) return true;
  return false;
}

// A start while the stream runs changes nothing. A thread that cannot be
// created, or that ends before it has started, fails the start with the
// events released. The new thread does not need the state lock to start,
// so start waits for it under the lock.
ASIOError VantorASIO::start() {
  std::lock_guard state(m_stateLock);
  if (!MasterOpen()) return ASE_HWMalfunction;
  if (!m_callbacks.load()) return ASE_NotPresent;
  if (m_running) return ASE_OK;
  {
    std::lock_guard guard(m_positionLock);
    m_samplePosition = 0;
  }
  m_errorCount = 0;
  EndSwitchThread();  // one a refused START left

  auto thread = std::make_shared<SwitchThread>(this);
  for (HANDLE &half : thread->halves)
    if (!(half = CreateEventW(nullptr, FALSE, FALSE, nullptr))) return ASE_HWMalfunction;
  DirectStreamingEvents64 events{{reinterpret_cast<ULONG64>(thread->halves[0]),
                                  reinterpret_cast<ULONG64>(thread->halves[1]), 0, 0}};
  SetDeviceProperty(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_EVENTS, &events,
                    sizeof events);
  auto *reference = new std::shared_ptr<SwitchThread>(thread);
  thread->thread = CreateThread(nullptr, 0, BufferSwitchThread, reference, 0, &thread->id);
  if (!thread->thread) delete reference;
  while (thread->thread && !thread->started && WaitForSingleObject(thread->thread, 0) == WAIT_TIMEOUT) Sleep(0);
  if (!thread->started) {
    SetDeviceValue(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS, 0);
    return ASE_HWMalfunction;
  }
  {
    std::lock_guard guard(m_threadLock);
    m_switchThread = std::move(thread);
  }
  m_lastStatus = 0;
  m_running = true;
  if (SetDeviceValue(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_START, 0)) return ASE_OK;
  m_running = false;  // the thread and the events stay until stop
  return ASE_HWMalfunction;
}

// The buffer-switch thread ends also when the master device has gone. The
// stop waits for every switch thread still ending, also one another path
// (an unplug's stop) took out before.
ASIOError VantorASIO::stop() {
  bool open = false;
  {
    std::lock_guard state(m_stateLock);
    open = StopLocked();
  }
  WaitForSwitchThreads(kSwitchThreadStopWait);
  return open ? ASE_OK : ASE_HWMalfunction;
}

bool VantorASIO::StopLocked() {
  m_running = false;
  const bool open = MasterOpen();
  if (open) SetDeviceValue(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_STOP, 0);
  EndSwitchThread();
  return open;
}

void VantorASIO::EndSwitchThread() {
  std::shared_ptr<SwitchThread> thread;
  {
    std::lock_guard guard(m_threadLock);
    thread = std::move(m_switchThread);
    if (thread) m_endingThreads.push_back(thread);
  }
  if (!thread) return;
  thread->stopRequested = true;
  SetDeviceValue(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS, 0);
  for (HANDLE half : thread->halves) SetEvent(half);
}

void VantorASIO::WaitForSwitchThreads(DWORD wait) {
  std::vector<std::shared_ptr<SwitchThread>> ending;
  {
    std::lock_guard guard(m_threadLock);
    ending = m_endingThreads;
  }
  const DWORD self = GetCurrentThreadId();
  std::vector<SwitchThread *> ended;
  for (const auto &thread : ending) {
    if (thread->id != self) WaitForSingleObject(thread->thread, wait);
    if (WaitForSingleObject(thread->thread, 0) == WAIT_OBJECT_0) ended.push_back(thread.get());
  }
  std::lock_guard guard(m_threadLock);
  std::erase_if(m_endingThreads, [&](const std::shared_ptr<SwitchThread> &thread) {
    return std::find(ended.begin(), ended.end(), thread.get()) != ended.end();
  });
}

// The kernel signals the half it has just begun; the host works on the
// other. When both halves are signalled at a wake, the expected one is
// taken first and the other is seen on the next pass.
// The thread holds its own reference to its record: once its stop is
// requested it touches only the record, since the object may be gone (a
// host that released it from inside the callback).
DWORD WINAPI VantorASIO::BufferSwitchThread(LPVOID reference) {
  const std::shared_ptr<SwitchThread> own = std::move(*static_cast<std::shared_ptr<SwitchThread> *>(reference));
  delete static_cast<std::shared_ptr<SwitchThread> *>(reference);
  SwitchThread &thread = *own;
  VantorASIO &self = *thread.owner;
  MmcssScope scheduling;
  scheduling.Enter();
  DirectStreamPosition position{};
  self.GetDeviceProperty(self.m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_POSITION, &position,
                         sizeof position);
  thread.started = true;
  while (!thread.stopRequested) {
    const DWORD woken = WaitForMultipleObjects(2, thread.halves, FALSE, INFINITE);
    if (!self.m_running) continue;
    if (thread.stopRequested) break;
    int signalled = woken == WAIT_OBJECT_0 + 1 ? 1 : woken == WAIT_OBJECT_0 ? 0 : thread.expectedHalf;
    if (signalled != thread.expectedHalf &&
        WaitForSingleObject(thread.halves[thread.expectedHalf], 0) == WAIT_OBJECT_0) {
      SetEvent(thread.halves[signalled]);
      signalled = thread.expectedHalf;
    }
    thread.expectedHalf = 1 - signalled;
    self.GetDeviceProperty(self.m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_POSITION,
                           &position, sizeof position);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    self.OnBufferSwitch(1 - signalled, thread, position.samplePosition, static_cast<ULONG64>(counter.QuadPart));
  }
  return 0;
}

// A thread whose stop was requested calls nothing more: a later start's
// thread may already run, and a stop, dispose or release from inside the
// host's callback requests it too (the object may be gone then). In
// device-position mode the record carries the device's position and the
// performance counter read at the wake.
void VantorASIO::OnBufferSwitch(LONG index, const SwitchThread &thread, ULONG64 devicePosition, ULONG64 counter) {
  ASIOCallbacks *callbacks = m_callbacks;
  if (!m_running || !callbacks || thread.stopRequested) return;
  m_currentIndex = index;
  const unsigned long long systemTime = SystemTimeNanoseconds();
  unsigned long long position = 0;
  {
    std::lock_guard guard(m_positionLock);
    m_systemTime = systemTime;
    position = m_samplePosition += static_cast<unsigned long long>(m_bufferSize.load());
  }
  if (m_timeInfoMode) {
    const bool device = m_useDevicePosition;
    m_time.timeInfo.systemTime = Lowlat::SplitWords<ASIOTimeStamp>(device ? counter : systemTime);
    m_time.timeInfo.samplePosition = Lowlat::SplitWords<ASIOSamples>(device ? devicePosition : position);
    m_time.timeCode.timeCodeSamples = m_time.timeInfo.samplePosition;
    // The flags before the rate: a change sets the rate before its flag,
    // so a switch that takes the flag carries the new rate.
    const ULONG changes = m_timeInfoFlags.fetch_and(~kTimeInfoChanges) & kTimeInfoChanges;
    m_time.timeInfo.sampleRate = m_sampleRate;
    m_time.timeInfo.flags = kTimeInfoValid | changes;
    callbacks->bufferSwitchTimeInfo(&m_time, index, ASIOTrue);
  } else {
    callbacks->bufferSwitch(index, ASIOTrue);
  }
  if (thread.stopRequested) return;
  if (!m_hostUsesOutputReady) BufferReady(index);
}

// A refused report brings the kernel's status bits: each change of the
// status word is reported once, an unchanged word only counted.
void VantorASIO::BufferReady(LONG index) {
  if (!m_running || !m_callbacks.load()) return;
  if (SetDeviceValue(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_READY,
                     index != 0 ? 1 : 0)) {
    m_lastStatus = 0;
    return;
  }
  ULONG status = 0;
  GetDeviceProperty(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_STATUS, &status, sizeof status);
  ++m_errorCount;
  if (m_lastStatus.exchange(status) == status) return;
  ASIOCallbacks *callbacks = m_callbacks;
  if (!callbacks || !callbacks->asioMessage) return;
  auto report = [&](ULONG bit, LONG selector) {
    if (status & bit) callbacks->asioMessage(selector, 0, nullptr, nullptr);
  };
  for (ULONG bit : kResetBits) report(bit, kAsioResetRequest);
  if (!m_workstationExtensions) return;
  report(kDirectStatusLockedAtOtherRate, kHostMessageOtherRate);
  report(kDirectStatusNotLocked, kHostMessageNotLocked);
  if (m_hostOption == 0) return;
  for (const OptionMessage &message : kOptionMessages) report(message.bit, message.selector);
}

// From now on the host reports its halves itself, for the index last
// passed to it.
ASIOError VantorASIO::outputReady() {
  m_hostUsesOutputReady = true;
  if (m_running && m_callbacks.load()) BufferReady(m_currentIndex);
  return ASE_OK;
}

// In device-position mode the master's own position and its time in
// nanoseconds; the driver's when that read fails, both of one switch.
ASIOError VantorASIO::getSamplePosition(ASIOSamples *position, ASIOTimeStamp *timeStamp) {
  if (m_useDevicePosition) {
    if (!MasterOpen()) return ASE_HWMalfunction;
    DirectStreamPosition reply{};
    if (GetDeviceProperty(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_POSITION, &reply,
                          sizeof reply)) {
      if (position) *position = Lowlat::SplitWords<ASIOSamples>(reply.samplePosition);
      if (timeStamp) *timeStamp = Lowlat::SplitWords<ASIOTimeStamp>(reply.timeNanoseconds);
      return ASE_OK;
    }
  }
  unsigned long long samples = 0;
  unsigned long long time = 0;
  {
    std::lock_guard guard(m_positionLock);
    samples = m_samplePosition;
    time = m_systemTime;
  }
  if (position) *position = Lowlat::SplitWords<ASIOSamples>(samples);
  if (timeStamp) *timeStamp = Lowlat::SplitWords<ASIOTimeStamp>(time);
  return ASE_OK;
}
