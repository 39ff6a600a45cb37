// An MFC program for the profile tests: "write" stores a 44-byte window
// placement as the binary profile value "WP" and -5 as "Count", "read"
// checks both; with "ini-" before them the program sets no registry key.
// The exit code is 0 when the step did what it should.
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
    std::u16string command = m_lpCmdLine ? m_lpCmdLine : u"";
    // "ini-write" and "ini-read" keep the profile in the default .ini file.
    if (command.rfind(u"ini-", 0) == 0) {
      command.erase(0, 4);
    } else {
      SetRegistryKey(u"Tavra Tests");
    }
    WINDOWPLACEMENT placement = Known();
    if (command == u"write") {
      if (!WriteProfileInt(u"ProbeWindowClass", u"Count", -5)) return FALSE;
      result_ = WriteProfileBinary(u"ProbeWindowClass", u"WP", reinterpret_cast<LPBYTE>(&placement), sizeof(placement))
                    ? 0
                    : 2;
    } else if (command == u"read") {
      LPBYTE data = nullptr;
      UINT bytes = 0;
      bool found = GetProfileBinary(u"ProbeWindowClass", u"WP", &data, &bytes);
      found = found && static_cast<int>(GetProfileIntW(u"ProbeWindowClass", u"Count", 9)) == -5;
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
