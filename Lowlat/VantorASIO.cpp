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
  for (AsioDeviceEntry &entry : m_devices) entry.binding = MakeBinding();
  for (LONG i = 0; i < kChannelTableSize; ++i) m_inputSlots[i] = m_outputSlots[i] = i;
  m_workQueue.SetCapacity(kWorkQueueEntries);
  if (!OpenHardware()) return;
  m_hardwareOpened = InitDevices();
  StartDeviceEventThread();
}

// Devices that were opened are closed also when the opening failed later
// (a refused rate leaves them open until here). Buffer-switch threads a
// stop left inside a host callback are waited for however long they take,
// except the calling one (a release from inside its own callback).
VantorASIO::~VantorASIO() {
  if (m_hardwareOpened) {
    SetLowLatencyMonitor(false, true);
    SetHostControlEnabled(false);
    stop();
    disposeBuffers();
  }
  StopDeviceEventThread();
  WaitForSwitchThreads(INFINITE);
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
