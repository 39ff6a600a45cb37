// The ASIO driver object: the IASIO implementation a host creates through
// the module's class factory. Construction probes for hardware through the
// client library (OpenHardware); without it the object exists, `init`
// answers ASIOFalse and the error text says why. Opening the devices, the
// device queries, buffers and streaming fill the remaining IASIO slots,
// which answer ASE_NotPresent until then.
//
// Host calls may come from several threads; the flags that a device event
// can change concurrently are atomic.
#pragma once

#include <windows.h>

#include <AsioInterface.h>

#include <atomic>
#include <memory>
#include <string>

#include "AsioWorkQueue.h"
#include "BaseObject.h"
#include "Binding/ZADI_Parmlink.h"

// One possible device: its control-filter handle and state, and its own
// client-library binding (built with the object, all four of them).
struct AsioDeviceEntry {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool open = false;
  BYTE deviceInfo[344] = {};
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

 private:
  // The probe for a usable device; the device opening answers it. Until
  // then there is no hardware to open.
  bool OpenHardware() { return false; }

  const AsioDriverClass m_class;
  AsioDeviceEntry m_devices[kDeviceEntries];
  AsioWorkQueue m_workQueue;
  bool m_hardwareOpened = false;
  std::atomic<bool> m_initialised{false};
  std::atomic<bool> m_running{false};
  bool m_timeInfoMode = false;
  LONG m_bufferSize = 0;
  LONG m_greatestBufferSize = 0;
  char m_errorText[kErrorTextSize] = {};
};
