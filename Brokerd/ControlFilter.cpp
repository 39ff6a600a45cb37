#include "ControlFilter.h"

namespace {

// The handle is opened once and closed with the last reference; an open that
// failed leaves INVALID_HANDLE_VALUE, on which every control fails. The path
// comes from a registry value that local users may write, and the broker
// runs as the system: the open grants identification only, so that a pipe
// named there cannot impersonate the broker.
class Win32ControlFilter : public IControlFilter {
 public:
  explicit Win32ControlFilter(const VN::StringW &path)
      : m_handle(CreateFileW(path.GetChars(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr)) {}
  ~Win32ControlFilter() override {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }

  BOOL IoControl(DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned) override {
    DWORD ignored = 0;
    return DeviceIoControl(m_handle, code, in, inSize, out, outSize, returned ? returned : &ignored, nullptr);
  }

 private:
  HANDLE m_handle;
};

}  // namespace

VN::RCPtr<IControlFilter> Win32ControlFilterOpener::Open(const VN::StringW &path) {
  return VN::RCPtr<IControlFilter>(new Win32ControlFilter(path));
}
