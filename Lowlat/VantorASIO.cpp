#include "VantorASIO.h"

#include <cstring>
#include <new>

namespace {

constexpr char kNoHardwareText[] = "No hardware found or already in use!";

}  // namespace

CUnknown *VantorASIO::CreateInstance(IUnknown *outer, HRESULT *, const AsioDriverClass &driverClass) {
  return new (std::nothrow) VantorASIO(outer, driverClass);
}

VantorASIO::VantorASIO(IUnknown *outer, const AsioDriverClass &driverClass)
    : CUnknown(outer), m_class(driverClass), m_workstationExtensions(driverClass.workstationExtensions) {
  const std::string parmlinkPath = GetParmlinkPath();
  for (AsioDeviceEntry &entry : m_devices)
    entry.binding = std::make_unique<ZADI_ParmlinkA>(parmlinkPath.empty() ? nullptr : parmlinkPath.c_str());
  m_workQueue.SetCapacity(kWorkQueueEntries);
  if (!OpenHardware()) return;
  m_hardwareOpened = InitDevices();
  StartDeviceEventThread();
}

// Devices that were opened are closed also when the opening failed later
// (a refused rate leaves them open until here).
VantorASIO::~VantorASIO() {
  if (m_hardwareOpened) {
    SetLowLatencyMonitor(false, true);
    SetHostControlEnabled(false);
    stop();
    disposeBuffers();
  }
  StopDeviceEventThread();
  CloseDevices();
  // Jobs may use the bindings: the queue ends first.
  m_workQueue.Stop();
  for (AsioDeviceEntry &entry : m_devices) entry.binding.reset();
}

HRESULT VantorASIO::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (object && riid == *m_class.classId) {
    *object = static_cast<IASIO *>(this);
    NonDelegatingAddRef();
    return S_OK;
  }
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

ASIOBool VantorASIO::init(void *) {
  std::strcpy(m_errorText, kNoHardwareText);  // also on success
  if (!m_hardwareOpened) return ASIOFalse;
  m_initialised = false;
  m_running = false;
  m_timeInfoMode = false;
  m_bufferSize = m_greatestBufferSize;
  m_initialised = true;
  return ASIOTrue;
}

void VantorASIO::getDriverName(char *name) {
  if (!name) return;
  const std::string text = ReadDriverName();
  std::memcpy(name, text.c_str(), text.size() + 1);
}

void VantorASIO::getErrorMessage(char *text) {
  if (text) std::memcpy(text, m_errorText, sizeof(m_errorText));
}

// Stops the master device's direct stream; without buffers there are no
// half events or switch thread to end yet.
ASIOError VantorASIO::stop() {
  m_running = false;
  if (!MasterOpen()) return ASE_HWMalfunction;
  SetDeviceValue(m_master, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_STOP, 0);
  return ASE_OK;
}

// Drops the host's callbacks, stops, and unmaps both directions on every
// open device.
ASIOError VantorASIO::disposeBuffers() {
  m_callbacks = nullptr;
  stop();
  for (int i = 0; i < kDeviceEntries; ++i) {
    if (!EntryOpen(i)) continue;
    SetDeviceValue(i, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_RELEASE_INPUT_BUFFERS, 0);
    SetDeviceValue(i, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_RELEASE_OUTPUT_BUFFERS, 0);
  }
  return ASE_OK;
}

// Buffers, streaming and the future selectors come with the streaming.
ASIOError VantorASIO::start() { return ASE_NotPresent; }
ASIOError VantorASIO::getSamplePosition(ASIOSamples *, ASIOTimeStamp *) { return ASE_NotPresent; }
ASIOError VantorASIO::createBuffers(ASIOBufferInfo *, LONG, LONG, ASIOCallbacks *) { return ASE_NotPresent; }
ASIOError VantorASIO::future(LONG, void *) { return ASE_NotPresent; }
ASIOError VantorASIO::outputReady() { return ASE_NotPresent; }
