// An OS window for root-window tests: each call is recorded as one line of
// text ("SetTitle Hello", "InvalidateRect 0 0 10 10", "SetWindowRect 5 6 300
// 200"), and the window's answers are scripted: client rectangle (screen
// origin and size), active and focus flags, mouse position and buttons.
// SetWindowRect moves the scripted client rectangle as a window would.
#pragma once

#include <string>
#include <vector>

#include "Application/WindowOSServices.h"

namespace VN::Testing {

class RecordingWindowServices : public IWindowOSServices {
 public:
  RectT<LONG> clientRect{0, 0, 640, 480};  // screen origin and client size
  bool active = false;
  bool focused = false;
  PointT<LONG> mousePosition;  // client coordinates
  int mouseButtons = 0;
  HCURSOR cursor = nullptr;
  std::vector<std::string> calls;

  // The recorded lines that start with `prefix`.
  std::vector<std::string> CallsOf(const std::string &prefix) const {
    std::vector<std::string> found;
    for (const auto &call : calls)
      if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    return found;
  }

  HRESULT SetTitle(const StringT<WCHAR, char> &text) override {
    calls.push_back(std::string("SetTitle ") + text.ToNarrow().GetChars());
    return S_OK;
  }
  HRESULT InvalidateAll() override {
    calls.push_back("InvalidateAll");
    return S_OK;
  }
  HRESULT InvalidateRect(const RectT<LONG> &r) override {
    calls.push_back("InvalidateRect " + Text(r));
    return S_OK;
  }
  HRESULT GetClientRect(RectT<LONG> &r) override {
    r = RectT<LONG>(0, 0, clientRect.width, clientRect.height);
    return S_OK;
  }
  PointT<LONG> ScreenToClient(const PointT<LONG> &p) override {
    return PointT<LONG>(p.x - clientRect.x, p.y - clientRect.y);
  }
  PointT<LONG> ClientToScreen(const PointT<LONG> &p) override {
    return PointT<LONG>(p.x + clientRect.x, p.y + clientRect.y);
  }
  HRESULT SetWindowRect(const RectT<LONG> &r) override {
    calls.push_back("SetWindowRect " + Text(r));
    clientRect = r;
    return S_OK;
  }
  bool Show(int) override { return true; }
  HRESULT UpdateNow() override { return S_OK; }
  HRESULT BringToTop() override { return S_OK; }
  HRESULT SetTopMost(bool) override { return S_OK; }
  HRESULT EndModal(LONG result) override {
    calls.push_back("EndModal " + std::to_string(result));
    return S_OK;
  }
  int RunModalLoop() override { return 0; }
  bool IsModal() override { return false; }
  bool IsActive() override { return active; }
  bool HasFocus() override { return focused; }
  HRESULT SetFocus() override {
    calls.push_back("SetFocus");
    return S_OK;
  }
  HCURSOR SetCursor(HCURSOR next) override {
    calls.push_back("SetCursor");
    HCURSOR previous = cursor;
    cursor = next;
    return previous;
  }
  PointT<LONG> GetMousePosition() override { return mousePosition; }
  int GetMouseButtons() override { return mouseButtons; }
  HWND GetNativeHandle() override { return nullptr; }
  HRESULT SetTextInputActive(bool on, LPARAM) override {
    calls.push_back(on ? "SetTextInputActive 1" : "SetTextInputActive 0");
    return S_OK;
  }

  static std::string Text(const RectT<LONG> &r) {
    return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
           std::to_string(r.height);
  }
};

}  // namespace VN::Testing
