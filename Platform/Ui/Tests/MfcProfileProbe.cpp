// An MFC program for the profile tests: "write" stores a 44-byte window
// placement as the binary profile value "WP", "read" checks it; the exit
// code is 0 when the step did what it should.
#include <afxwin.h>

#include <cstring>

namespace {

WINDOWPLACEMENT Known() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  placement.showCmd = SW_SHOWMAXIMIZED;
  placement.rcNormalPosition = RECT{11, 22, 333, 444};
  return placement;
}

class ProfileProbe : public CWinApp {
 public:
  BOOL InitInstance() override {
    SetRegistryKey(u"Tavra Tests");
    std::u16string command = m_lpCmdLine ? m_lpCmdLine : u"";
    WINDOWPLACEMENT placement = Known();
    if (command == u"write") {
      result_ = WriteProfileBinary(u"ProbeWindowClass", u"WP", reinterpret_cast<LPBYTE>(&placement), sizeof(placement))
                    ? 0
                    : 2;
    } else if (command == u"read") {
      LPBYTE data = nullptr;
      UINT bytes = 0;
      bool found = GetProfileBinary(u"ProbeWindowClass", u"WP", &data, &bytes);
      result_ = found && bytes == sizeof(placement) && std::memcmp(data, &placement, bytes) == 0 ? 0 : 3;
      delete[] data;
    }
    return FALSE;
  }
  int ExitInstance() override { return result_; }

 private:
  int result_ = 1;
};

ProfileProbe theApp;

}  // namespace
