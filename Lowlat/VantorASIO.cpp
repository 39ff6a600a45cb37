#include "VantorASIO.h"

#include <cstring>
#include <new>

namespace {

constexpr char kNoHardwareText[] = "No hardware found or already in use!";

}  // namespace

CUnknown *VantorASIO::CreateInstance(IUnknown *outer, HRESULT *, const AsioDriverClass &driverClass) {
  return new (std::nothrow) VantorASIO(outer, driverClass);
}

VantorASIO::VantorASIO(IUnknown *outer, const AsioDriverClass &driverClass) : CUnknown(outer), m_class(driverClass) {
  const std::string parmlinkPath = GetParmlinkPath();
  for (AsioDeviceEntry &entry : m_devices)
    entry.binding = std::make_unique<ZADI_ParmlinkA>(parmlinkPath.empty() ? nullptr : parmlinkPath.c_str());
  m_workQueue.SetCapacity(kWorkQueueEntries);
  m_hardwareOpened = OpenHardware();
}

VantorASIO::~VantorASIO() {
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

// The kernel driver's build number, read from the master device; 0 while no
// device is open.
LONG VantorASIO::getDriverVersion() { return 0; }

void VantorASIO::getErrorMessage(char *text) {
  if (text) std::memcpy(text, m_errorText, sizeof(m_errorText));
}

// Device calls, filled by the device opening, buffers and streaming.
ASIOError VantorASIO::start() { return ASE_NotPresent; }
ASIOError VantorASIO::stop() { return ASE_NotPresent; }
ASIOError VantorASIO::getChannels(LONG *, LONG *) { return ASE_NotPresent; }
ASIOError VantorASIO::getLatencies(LONG *, LONG *) { return ASE_NotPresent; }
ASIOError VantorASIO::getBufferSize(LONG *, LONG *, LONG *, LONG *) { return ASE_NotPresent; }
ASIOError VantorASIO::canSampleRate(ASIOSampleRate) { return ASE_NotPresent; }
ASIOError VantorASIO::getSampleRate(ASIOSampleRate *) { return ASE_NotPresent; }
ASIOError VantorASIO::setSampleRate(ASIOSampleRate) { return ASE_NotPresent; }
ASIOError VantorASIO::getClockSources(ASIOClockSource *, LONG *) { return ASE_NotPresent; }
ASIOError VantorASIO::setClockSource(LONG) { return ASE_NotPresent; }
ASIOError VantorASIO::getSamplePosition(ASIOSamples *, ASIOTimeStamp *) { return ASE_NotPresent; }
ASIOError VantorASIO::getChannelInfo(ASIOChannelInfo *) { return ASE_NotPresent; }
ASIOError VantorASIO::createBuffers(ASIOBufferInfo *, LONG, LONG, ASIOCallbacks *) { return ASE_NotPresent; }
ASIOError VantorASIO::disposeBuffers() { return ASE_NotPresent; }
ASIOError VantorASIO::controlPanel() { return ASE_NotPresent; }
ASIOError VantorASIO::future(LONG, void *) { return ASE_NotPresent; }
ASIOError VantorASIO::outputReady() { return ASE_NotPresent; }
