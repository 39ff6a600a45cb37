/*
 * Sends the scripting requests over a handle opened on the module's interface; each request
 * reports only success or failure, never the reason.
 */
#include "RemoteFilter.h"

namespace BrokerTesting {

RemoteFilter::~RemoteFilter() {
  if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
}

bool RemoteFilter::Open(const std::u16string &path) {
  // Share mode 0: the open fails while another handle holds the device without sharing.
  m_device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  return m_device != INVALID_HANDLE_VALUE;
}

bool RemoteFilter::Request(ULONG code, const void *in, DWORD inSize, void *out, DWORD outSize) {
  DWORD returned = 0;
  return DeviceIoControl(m_device, code, const_cast<void *>(in), inSize, out, outSize, &returned, nullptr) != FALSE;
}

std::vector<FilterWrite> RemoteFilter::Writes() {
  // The log is allocated on the heap because it holds 64 writes. A failed request returns an empty
  // vector, the same result as no writes.
  auto log = std::make_unique<FilterWriteLog>();
  if (!Request(kScriptGetWrites, nullptr, 0, log.get(), sizeof(FilterWriteLog))) return {};
  return std::vector<FilterWrite>(log->writes, log->writes + log->count);
}

bool RemoteFilter::SetAutoSignal(bool on) {
  const ULONG value = on ? 1 : 0;
  return Request(kScriptSetAutoSignal, &value, sizeof(value), nullptr, 0);
}

FilterCounters RemoteFilter::Counters() {
  // -1 in each counter marks a failed request.
  FilterCounters counters{-1, -1, -1};
  Request(kScriptGetCounters, nullptr, 0, &counters, sizeof(counters));
  return counters;
}

}  // namespace BrokerTesting
