// The root window's part the controls call, and the application's list of
// root windows, over a recording OS window.

#include "Application/RootWindow.h"

#include <gtest/gtest.h>

#include "ControlBase/Control/Control.h"
#include "HeardIds.h"
#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "RecordingWindowServices.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "TestApplication.h"

namespace {

using namespace VN;
using namespace VN::Testing;
using String = StringT<WCHAR, char>;

// Each test gets a fresh recording OS window whose client rectangle is (100, 50, 640, 480) in (x,
// y, width, height) form, and a test application built over its own control factory.
class RootWindowTest : public testing::Test {
 protected:
  RootWindowTest() { services.clientRect = RectT<LONG>(100, 50, 640, 480); }

  RecordingWindowServices services;
  RCPtr<TestApplication> app = TestApplication::Create(LControlFactory::Create(String(u"Test")));
};

// The root window is its own notification distributor, so registrations and queued notifications
// live and die with it.
TEST_F(RootWindowTest, ItsQueueDeliversThroughItselfAndItsReleaseBreaksTheBinding) {
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
  RCPtr<HeardIds> counter(new HeardIds);
  counter->RegisterNotification(RCPtr<LNotificationDistributor>(root), u"NID_PING");
  counter->RegisterNotification(RCPtr<LNotificationDistributor>(root), u"NID_IDLE");
  EXPECT_EQ(root->Enqueue(LNotification::Create(u"NID_PING")), S_OK);
  // A pass with true delivers the queued NID_PING and then NID_IDLE, in that order, and returns
  // false here.
  EXPECT_FALSE(root->ProcessNotifications(true));
  EXPECT_EQ(counter->ids, (std::vector<std::string>{"NID_PING", "NID_IDLE"}));

  // Its last outside owner leaving frees the window: registrations, queue
  // and binding go, and the client holds no registration afterwards.
  root->Enqueue(LNotification::Create(u"NID_PING"));
  // Dropping the only outside reference ends the root window before the second NID_PING is
  // delivered, and its registrations go with it.
  root.Reset();
  EXPECT_EQ(counter->GetRegistrationCount(), 0);
}

TEST_F(RootWindowTest, ModalEndWaitsForTheQueuePass) {
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
  // EndModal only records the result; the OS window is asked to end the modal loop during the next
  // queue pass, and only once.
  EXPECT_EQ(root->EndModal(7), S_OK);
  EXPECT_TRUE(services.CallsOf("EndModal").empty());
  root->ProcessNotifications(false);
  EXPECT_EQ(services.CallsOf("EndModal"), (std::vector<std::string>{"EndModal 7"}));
  root->ProcessNotifications(false);
  EXPECT_EQ(services.CallsOf("EndModal").size(), 1u);

  // With no OS services, each call falls back to a fixed answer: E_FAIL, no cursor, no buttons,
  // the origin, and a 1024 x 768 screen.
  RCPtr<LRootWindow> windowless = LRootWindow::Create(RCPtr<LRenderer>(), nullptr);
  EXPECT_EQ(windowless->EndModal(1), E_FAIL);
  EXPECT_EQ(windowless->SetCursor(nullptr), nullptr);
  EXPECT_EQ(windowless->GetMouseButtons(), 0);
  EXPECT_EQ(windowless->GetMousePosition(), PointT<LONG>());
  EXPECT_EQ(windowless->GetScreenRect(), RectT<LONG>(0, 0, 1024, 768));
}

TEST_F(RootWindowTest, GeometryMouseAndKeysComeFromTheWindowOrTheApplication) {
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
  EXPECT_EQ(root->GetScreenRect(), RectT<LONG>(100, 50, 640, 480));
  EXPECT_EQ(root->GetClientSize(), PointT<LONG>(640, 480));
  // Bounds equal to the current screen rectangle make no SetWindowRect call.
  root->SetBounds(RectT<LONG>(100, 50, 640, 480));
  EXPECT_TRUE(services.CallsOf("SetWindowRect").empty());
  root->SetBounds(RectT<LONG>(10, 20, 300, 200));
  EXPECT_EQ(services.CallsOf("SetWindowRect"), (std::vector<std::string>{"SetWindowRect 10 20 300 200"}));
  EXPECT_EQ(root->GetScreenRect(), RectT<LONG>(10, 20, 300, 200));

  // Inactive: the application's cursor and buttons, in client coordinates.
  app->cursorPosition = PointT<LONG>(15, 27);
  app->keys[VK_RBUTTON].down = true;
  services.mouseButtons = 1;
  services.mousePosition = PointT<LONG>(3, 4);
  EXPECT_EQ(root->GetMousePosition(), PointT<LONG>(5, 7));
  // VK_RBUTTON down maps to bit 4, the right button, in the IWindowOSServices encoding.
  EXPECT_EQ(root->GetMouseButtons(), 4);
  // Once active, the OS window's client position and buttons are passed through unchanged.
  services.active = true;
  EXPECT_EQ(root->GetMousePosition(), PointT<LONG>(3, 4));
  EXPECT_EQ(root->GetMouseButtons(), 1);

  // 0x11, 0x12 and 0x10 are VK_CONTROL, VK_MENU and VK_SHIFT; each maps to its own modifier bit.
  app->keys[0x11].down = true;
  app->keys[0x12].down = true;
  EXPECT_EQ(root->GetModifierKeys(), LRootWindow::kCtrl | LRootWindow::kAlt);
  app->keys[0x10].down = true;
  EXPECT_EQ(root->GetModifierKeys(), LRootWindow::kCtrl | LRootWindow::kShift | LRootWindow::kAlt);
}

TEST_F(RootWindowTest, FocusCaptureCursorAndTextInput) {
  RCPtr<LRootWindow> root = LRootWindow::Create(RCPtr<LRenderer>(), &services);
  RCPtr<LControl> box(new LControl(RCPtr<LControl>(), String(u"box")));
  RCPtr<LControl> other(new LControl(RCPtr<LControl>(), String(u"other")));

  root->SetFocusControl(box);
  // Killing focus clears the focus control but keeps it as the previous focus control.
  root->KillFocusControl();
  EXPECT_FALSE(root->GetFocusControl());
  EXPECT_EQ(root->GetPreviousFocusControl().Get(), box.Get());

  // A null drag control is rejected; a second SetDragControl replaces the first without error.
  EXPECT_EQ(root->SetDragControl(RCPtr<LControl>()), E_INVALIDARG);
  EXPECT_EQ(root->SetDragControl(box), S_OK);
  EXPECT_EQ(root->SetDragControl(other), S_OK);
  EXPECT_EQ(root->GetDragControl().Get(), other.Get());
  EXPECT_EQ(root->ClearDragControl(), S_OK);
  EXPECT_FALSE(root->GetDragControl());

  // Text input starts only for the focused text box; it always stops.
  root->NotifyTextInput(true, box, 0);
  root->SetFocusControl(box);
  root->NotifyTextInput(true, box, 0);
  root->NotifyTextInput(false, other, 0);
  EXPECT_EQ(services.CallsOf("SetTextInput"),
            (std::vector<std::string>{"SetTextInputActive 1", "SetTextInputActive 0"}));

  // 0 selects the arrow; the previous cursor comes back.
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  // The first call returns the recording window's initial null cursor and shows the arrow; the
  // second returns that arrow.
  EXPECT_EQ(root->SetCursor(nullptr), nullptr);
  EXPECT_EQ(services.cursor, arrow);
  EXPECT_EQ(root->SetCursor(nullptr), arrow);
}

TEST_F(RootWindowTest, TheApplicationListsItsRootWindowsAndDrainsTheirQueues) {
  RCPtr<LRootWindow> first = LRootWindow::Create(RCPtr<LRenderer>(new LGDIRenderer), &services);
  RecordingWindowServices otherServices;
  RCPtr<LRootWindow> second = LRootWindow::Create(RCPtr<LRenderer>(), &otherServices);
  // The application's own measuring renderer, kept here to check that it comes back when the root
  // window lending its renderer is removed.
  const RCPtr<LMeasurementRenderer> ownRenderer = app->LFrameworkApp::GetMeasuringRenderer();

  // AddRootWindow returns the window's index; adding a listed window again returns its existing
  // index and does not add a second entry.
  EXPECT_EQ(app->AddRootWindow(first), 0);
  EXPECT_EQ(app->AddRootWindow(second), 1);
  EXPECT_EQ(app->AddRootWindow(first), 0);
  EXPECT_EQ(app->GetRootWindowCount(), 2);
  // The first root window added with a renderer lends it as the application's measuring renderer.
  EXPECT_EQ(app->LFrameworkApp::GetMeasuringRenderer().Get(),
            static_cast<LMeasurementRenderer *>(first->GetRenderer().Get()));

  EXPECT_FALSE(app->GetActiveRootWindow());
  otherServices.active = true;
  EXPECT_EQ(app->GetActiveRootWindow().Get(), second.Get());
  otherServices.mousePosition = PointT<LONG>(1, 2);
  otherServices.clientRect = RectT<LONG>(30, 40, 10, 10);
  otherServices.mouseButtons = 2;
  // The active root window's client mouse point plus its client origin: (1 + 30, 2 + 40) = (31,
  // 42).
  EXPECT_EQ(app->LFrameworkApp::GetCursorScreenPos(), PointT<LONG>(31, 42));
  EXPECT_EQ(app->LFrameworkApp::GetMouseButtons(), 2);

  RCPtr<HeardIds> counter(new HeardIds);
  counter->RegisterNotification(RCPtr<LNotificationDistributor>(first), u"NID_IDLE");
  counter->RegisterNotification(RCPtr<LNotificationDistributor>(second), u"NID_IDLE");
  // One application pass runs each root window's queue, so each of the two windows sends NID_IDLE
  // once.
  EXPECT_FALSE(app->ProcessNotificationQueues(true));
  EXPECT_EQ(counter->ids.size(), 2u);

  // RemoveRootWindow returns the removed index, or -1 if the window is not listed.
  EXPECT_EQ(app->RemoveRootWindow(first), 0);
  EXPECT_EQ(app->RemoveRootWindow(first), -1);
  EXPECT_EQ(app->LFrameworkApp::GetMeasuringRenderer().Get(), ownRenderer.Get());
  // After the first removal the second window moved to index 0.
  EXPECT_EQ(app->RemoveRootWindow(second), 0);
  counter->UnregisterFromAll();
}

}  // namespace
