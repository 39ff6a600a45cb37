// The ASIO driver object: the IASIO implementation a host creates through
// the module's class factory. Construction probes for hardware through the
// client library (OpenHardware), then opens up to four devices' control
// filters (InitDevices) and waits for a device stop or removal on a thread
// of its own, which also follows the rate the master device runs at; without
// hardware the object exists, `init` answers ASIOFalse and the error text
// says why. The device queries read the kernel driver's private properties
// directly; host control goes to each device's broker through the client
// library. Buffers are blocks of the shared heap mapped into every open
// device's direct stream; a buffer-switch thread turns the master device's
// half events into the host's buffer switches and reports each half as
// filled. `future` carries the published optional selectors and the
// workstation host's private ones.
//
// Concurrency: host calls may come from several threads, the device-event
// thread closes the devices and the buffer-switch thread calls the host.
// The flags and counters they share are atomic; every use and the close of
// a device handle happen under one lock, which is never held while a host
// callback runs or a thread is waited for. The calls that change the
// running state (createBuffers, disposeBuffers, start, stop, setSampleRate,
// and the device-event thread's stop) run one at a time under the state
// lock; none of them waits for a switch thread while holding it, so a host
// may call any of them from inside its buffer switch. Every path that ends
// a switch thread waits for the callback it may be in (stop for a bounded
// time, disposeBuffers and the destructor until it returns), except on
// that thread itself: no thread waits for itself. Each switch thread has its
// own record (stop flag, events), which it holds a reference to, so that a
// thread stopped or released from inside its own callback returns into a
// record that still exists and calls nothing more; the device-event thread
// likewise learns from its share that the host released the object inside
// its reset request.
#pragma once

#include <windows.h>

#include <AsioInterface.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AsioWorkQueue.h"
#include "BaseObject.h"
#include "Binding/ZADI_Parmlink.h"
#include "BufferMaps.h"
#include "DeviceRate.h"
#include "PrivatePropertySets.h"

// One possible device: its control-filter handle and state, and its own
// binding to the client library (built with the object, all four of them).
struct AsioDeviceEntry {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool open = false;
  DeviceInfo deviceInfo = {};
  char lastPath[MAX_PATH] = {};
  std::unique_ptr<ZADI_ParmlinkA> binding;
};

// What distinguishes the module builds' classes.
struct AsioDriverClass {
  const CLSID *classId;        // also the interface id of IASIO
  bool workstationExtensions;  // Hostlat: set from construction
};

class VantorASIO : public IASIO, public CUnknown {
 public:
  static constexpr int kDeviceEntries = 4;
  static constexpr int kWorkQueueEntries = 16;
  static constexpr int kErrorTextSize = 128;
  static constexpr int kDriverNameSize = 32;
  static constexpr int kChannelTableSize = 80;  // per direction, over all devices
  static constexpr int kDeviceChannels = 64;     // per direction, of one device
  // How long stop waits for a buffer-switch thread before leaving it to
  // end on its own (disposeBuffers and the destructor wait until it has).
  static constexpr DWORD kSwitchThreadStopWait = 1000;

  // The object for the factory table: its non-delegating unknown, or null
  // when it cannot be allocated.
  static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr, const AsioDriverClass &driverClass);

  VantorASIO(IUnknown *outer, const AsioDriverClass &driverClass);
  ~VantorASIO() override;

  // The interface id equal to the class id gives IASIO; IUnknown as CUnknown.
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
    return OwnerQueryInterface(riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return OwnerAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return OwnerRelease(); }

  ASIOBool init(void *sysHandle) override;
  void getDriverName(char *name) override;
  LONG getDriverVersion() override;
  void getErrorMessage(char *text) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError getChannels(LONG *numInputChannels, LONG *numOutputChannels) override;
  ASIOError getLatencies(LONG *inputLatency, LONG *outputLatency) override;
  ASIOError getBufferSize(LONG *minSize, LONG *maxSize, LONG *preferredSize, LONG *granularity) override;
  ASIOError canSampleRate(ASIOSampleRate rate) override;
  ASIOError getSampleRate(ASIOSampleRate *rate) override;
  ASIOError setSampleRate(ASIOSampleRate rate) override;
  ASIOError getClockSources(ASIOClockSource *clocks, LONG *numSources) override;
  ASIOError setClockSource(LONG reference) override;
  ASIOError getSamplePosition(ASIOSamples *position, ASIOTimeStamp *timeStamp) override;
  ASIOError getChannelInfo(ASIOChannelInfo *info) override;
  ASIOError createBuffers(ASIOBufferInfo *bufferInfos, LONG numChannels, LONG bufferSize,
                          ASIOCallbacks *callbacks) override;
  ASIOError disposeBuffers() override;
  ASIOError controlPanel() override;
  ASIOError future(LONG selector, void *opt) override;
  ASIOError outputReady() override;

  // Registry readers (HKLM, 8-bit text). Each answers the empty text when a
  // key or value is missing and then caches nothing.
  // SoftwarePath + "\" + ParmlinkLib in the process's own view; cached for
  // the module's lifetime after the first success.
  static std::string GetParmlinkPath();
  // SoftwarePath + "\" + ControlPanelApp in the 32-bit view, cached likewise.
  static std::string GetControlPanelPath();
  // "DriverName" + " ASIO", cut to 31 characters, from the 32-bit view.
  static std::string ReadDriverName();
  // The instance key of a 32-byte device id (device-type key, Instances,
  // instance key) in the 32-bit view, opened for query; null when missing.
  static HKEY OpenDeviceInstanceKey(const BYTE (&id)[32]);
  // The instance's "LastPath" into out (at most `size` bytes with the
  // terminator); 0, or -1 with out unchanged.
  static int ReadDeviceLastPath(const BYTE (&id)[32], char *out, DWORD size);

  // Host control at each device's broker: parameter -251 (host control
  // enabled) and -250 (low-latency monitor), each sent to every device in
  // use when it differs from its cache. The low-latency switch is sent at
  // once or from the work queue (SendLowLatencyMonitor is the job).
  ASIOError SetHostControlEnabled(bool on);
  ASIOError SetLowLatencyMonitor(bool on, bool atOnce);
  // The job: sends the newest request (its argument is the request it was
  // posted for).
  static LONG SendLowLatencyMonitor(void *object, LONG on, LONG, LONG);
  // Monitoring of a host input (-1: every input) on the device's mixer:
  // host control and low-latency monitoring on, then the gains.
  ASIOError SetInputMonitor(const ASIOInputMonitor &monitor);
  // Parameter -249 to the broker of the device whose input `slot` (the
  // host's input numbering, through the input slot map) is.
  ASIOError SetMonitorGains(double left, double right, LONG slot);

 private:
  // One buffer-switch thread: its handle and id, its two auto-reset half
  // events (closed only after it has ended) and its own flags. The thread
  // holds a reference to its record; as a CBaseObject the record keeps the
  // module loaded until the thread lets go of it.
  struct SwitchThread : CBaseObject {
    explicit SwitchThread(VantorASIO *owner) : owner(owner) {}
    ~SwitchThread() override;
    VantorASIO *owner;
    HANDLE halves[2] = {};
    HANDLE thread = nullptr;
    DWORD id = 0;
    std::atomic<bool> started{false};
    std::atomic<bool> stopRequested{false};
    int expectedHalf = 1;
  };

  // What the device-event thread shares with the object: `ownerGone` is
  // set when the host releases the object from inside the thread's own
  // reset request, after which the thread touches nothing of it. The watch
  // on the master's rate is enabled before the thread starts, so that no
  // change after the opening goes unseen, and closed when the thread ends
  // (an unplug's removal waits for every handle).
  struct DeviceEventShare : CBaseObject {
    explicit DeviceEventShare(VantorASIO *owner) : owner(owner) {}
    VantorASIO *owner;
    std::atomic<bool> ownerGone{false};
    std::unique_ptr<Lowlat::RateWatch> watch;
  };

  // Where a global channel lives (the handle is the entry's, read under
  // the lock).
  using ChannelRoute = Lowlat::ChannelRoute;

  // Device opening (DeviceOpening.cpp).
  // A binding to the library at GetParmlinkPath (none: the one beside the
  // host program).
  static std::unique_ptr<ZADI_ParmlinkA> MakeBinding();
  bool OpenHardware();
  int EnumerateDevices();
  bool InitDevices();
  void BuildChannelTables();
  bool StartDeviceEventThread();
  static DWORD WINAPI DeviceEventThread(LPVOID object);
  // On the device-event thread, after a settings change of the master: a
  // rate it now runs at that neither the last reading nor the host's own
  // change gave it becomes the driver's, and the host is asked for a reset.
  void FollowDeviceRate(Lowlat::RateWatch &watch);
  void StopDeviceEventThread();
  void CloseDevices();

  // Buffers and streaming (Streaming.cpp).
  bool HasBuffers();
  // createBuffers under the state lock; `undo` asks the caller to dispose
  // of a refused set once the lock is left.
  ASIOError CreateBuffersLocked(ASIOBufferInfo *bufferInfos, LONG numChannels, LONG bufferSize,
                                ASIOCallbacks *callbacks, bool &undo);
  void MapBuffers(LONG bufferSize);
  // The stream's stop under the state lock: running off, STOP, and the
  // current switch thread told to end (waited for by the caller, after the
  // lock). Answers whether the master device was open.
  bool StopLocked();
  // Tells the current switch thread to end and moves it to the ending ones.
  void EndSwitchThread();
  // Waits up to `wait` for each ending switch thread but the calling one,
  // then forgets those that have ended. Never called under the state lock.
  void WaitForSwitchThreads(DWORD wait);
  // Takes the blocks out of the slots (the caller frees them once no switch
  // thread can use them).
  std::vector<void *> TakeBlocks();
  static void FreeBlocks(const std::vector<void *> &blocks);
  static DWORD WINAPI BufferSwitchThread(LPVOID thread);
  void OnBufferSwitch(LONG index, const SwitchThread &thread, ULONG64 devicePosition, ULONG64 counter);
  void BufferReady(LONG index);
  bool ChannelHasBuffer(bool input, LONG channel);

  // Private selectors of `future` (FutureSelectors.cpp).
  ASIOError ReadClockState(void *opt);
  ASIOError ReadChannelName(void *opt);

  // One IOCTL_KS_PROPERTY on a device entry's handle, under the device lock;
  // an entry without an open handle fails at once. `index` >= 0 sends the
  // indexed request. Returns whether the kernel accepted it.
  bool DeviceProperty(int entry, const GUID &set, ULONG id, ULONG flags, void *data, ULONG size, LONG index = -1);
  bool GetDeviceProperty(int entry, const GUID &set, ULONG id, void *data, ULONG size, LONG index = -1) {
    return DeviceProperty(entry, set, id, KSPROPERTY_TYPE_GET, data, size, index);
  }
  bool SetDeviceProperty(int entry, const GUID &set, ULONG id, void *data, ULONG size) {
    return DeviceProperty(entry, set, id, KSPROPERTY_TYPE_SET, data, size);
  }
  bool SetDeviceValue(int entry, const GUID &set, ULONG id, ULONG value) {
    return SetDeviceProperty(entry, set, id, &value, sizeof value);
  }
  bool EntryOpen(int entry);
  bool MasterOpen();
  // The channel's name narrowed to 8-bit text (at most 31 characters and the
  // terminator) and its group; false when the kernel did not answer.
  bool GetChannelName(bool input, LONG channel, char (&name)[32], LONG &group);

  const AsioDriverClass m_class;
  AsioDeviceEntry m_devices[kDeviceEntries];
  AsioWorkQueue m_workQueue;
  bool m_hardwareOpened = false;
  std::atomic<bool> m_initialised{false};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_timeInfoMode{false};
  std::atomic<bool> m_workstationExtensions{false};
  std::atomic<LONG> m_bufferSize{0};
  LONG m_greatestBufferSize = 0;
  char m_errorText[kErrorTextSize] = {};

  // Guards the entries' handles and open flags against the device-event
  // thread's close.
  std::mutex m_deviceLock;
  int m_deviceCount = 0;
  int m_master = 0;
  LONG m_inputChannels = 0;
  LONG m_outputChannels = 0;
  ChannelRoute m_inputRoutes[kChannelTableSize];
  ChannelRoute m_outputRoutes[kChannelTableSize];

  std::atomic<double> m_sampleRate{0.0};
  // The rate the master last read as running at; guarded by the state lock.
  ULONG m_deviceRate = 0;
  DirectClockSourceList m_clockSources = {};
  std::atomic<LONG> m_clockIndex{0};
  std::atomic<ULONG> m_timeInfoFlags{0};
  std::atomic<ASIOCallbacks *> m_callbacks{nullptr};
  std::atomic<bool> m_hostControlEnabled{false};
  std::atomic<bool> m_lowLatencyMonitor{false};
  std::atomic<bool> m_lowLatencyRequest{false};  // the newest value asked for
  std::atomic<bool> m_useDevicePosition{false};

  HANDLE m_deviceEvent = nullptr;
  HANDLE m_deviceEventThread = nullptr;
  DWORD m_deviceEventThreadId = 0;
  std::shared_ptr<DeviceEventShare> m_deviceEventShare;

  // Serialises the calls that change the running state; recursive, since
  // disposeBuffers stops and a host may call in again from the callbacks
  // createBuffers and setSampleRate make on its own thread.
  std::recursive_mutex m_stateLock;

  // Buffers: slot k of a direction holds the global channel of the k-th
  // created buffer (unused slots keep the identity) and its block of two
  // halves. Guarded by m_bufferLock.
  std::mutex m_bufferLock;
  LONG m_inputSlots[kChannelTableSize];
  LONG m_outputSlots[kChannelTableSize];
  void *m_inputBlocks[kChannelTableSize] = {};
  void *m_outputBlocks[kChannelTableSize] = {};
  int m_inputSlotCount = 0;
  int m_outputSlotCount = 0;

  // Streaming: the switch thread's record for the host (written by
  // createBuffers before a start and by the switch thread), what the host
  // reads back, and the status reports.
  ASIOTime m_time = {};
  std::atomic<LONG> m_currentIndex{0};
  std::atomic<bool> m_hostUsesOutputReady{false};
  // A switch's position and its time, written and read together.
  std::mutex m_positionLock;
  unsigned long long m_samplePosition = 0;
  unsigned long long m_systemTime = 0;  // nanoseconds, of the last switch
  std::atomic<ULONG> m_lastStatus{0};
  std::atomic<ULONG> m_errorCount{0};
  std::atomic<LONG> m_hostOption{0};

  // The current switch thread and those told to end that no one has seen
  // end yet (maybe still inside a host callback).
  std::mutex m_threadLock;
  std::shared_ptr<SwitchThread> m_switchThread;
  std::vector<std::shared_ptr<SwitchThread>> m_endingThreads;
};
