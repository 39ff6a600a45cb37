// The application object's start-up, skins, idle rule, catch-all, exit
// request and status text, over the kit's skins and recording OS windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "Application/FrameworkApp.h"
#include "Application/FrameworkControlRegistration.h"
#include "Application/RootWindow.h"
#include "Controls/FrameworkControls.h"
#include "ExceptionText.h"
#include "FixedMeasuringRenderer.h"
#include "HeardIds.h"
#include "Notification/NotificationCenterManager.h"
#include "RecordingWindowServices.h"
#include "TestApplication.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace {

using namespace VN;
using VN::Testing::HeardIds;
using VN::Testing::RecordingWindowServices;
using VN::Testing::TestApplication;
using String = StringT<WCHAR, char>;
using Lines = std::vector<std::string>;

// A handle value compared by identity only. MakeApplication registers it as "UI_CURSOR_WAIT", so a
// recorded cursor can be checked against it.
const HCURSOR kWaitCursor = reinterpret_cast<HCURSOR>(0x7001);

// Records, with each invalidation, the cursor the active window showed then.
class CursorWatchingServices : public RecordingWindowServices {
 public:
  // The window whose cursor is checked at each invalidation; with null, no line is marked waiting.
  RecordingWindowServices *activeWindow = nullptr;
  HRESULT InvalidateRect(const RectT<LONG> &r) override {
    const bool waiting = activeWindow && activeWindow->cursor == kWaitCursor;
    calls.push_back("InvalidateRect " + Text(r) + (waiting ? " waiting" : ""));
    return S_OK;
  }
};

// Posts a notification of its own each time it hears it, so that a queue
// always has work left.
class Reposter : public LNotificationClient {
 public:
  // Each delivery enqueues a new notification with the same id, so the application center never
  // runs out of queued work.
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &n) override {
    LNotificationCenterManager::GetApplicationCenter()->Enqueue(LNotification::Create(n->GetID()));
    return S_OK;
  }
};

class FrameworkAppRunTest : public testing::Test {
 protected:
  // Each application made later shares this one factory, with its strings, the hot-key table and
  // the skins loaded in this order.
  FrameworkAppRunTest() {
    EXPECT_EQ(factory->LoadStringTables(String(u"::APP_STRINGS"), String(u"::FRAMEWORK_STRINGS"), 0x0409), S_OK);
    // Defines the hot key NID_STOP, which the start-up test looks up in the hot-key manager.
    const char hotKeys[] = R"(<Root><Application Name="Demo"><StringTable ID="|Demo">
      <String ID="GHK.NID_STOP"><Locale LCID="0x0009">Ctrl+VKEY_F3</Locale></String>
    </StringTable></Application></Root>)";
    EXPECT_EQ(factory->ParseStringTables(hotKeys, sizeof hotKeys - 1, 9), S_OK);
    EXPECT_EQ(factory->LoadSkins(String(u"::APP_SKINS")), S_OK);
    MakeApplication();
  }
  ~FrameworkAppRunTest() override {
    // Detaches every window a test added, so none stays registered after the test ends.
    for (const RCPtr<LRootWindow> &window : windows) app->RemoveRootWindow(window);
  }

  void MakeApplication() {
    // Drops the previous application before making its replacement, which gets the fixed measuring
    // renderer and the wait cursor.
    app.Reset();
    app = TestApplication::Create(factory, factory->GetFrameworkStringTable());
    app->measuringRenderer = RCPtr<LMeasurementRenderer>(new VN::Testing::FixedMeasuringRenderer);
    app->cursors["UI_CURSOR_WAIT"] = kWaitCursor;
  }

  // A user settings file in the application's store holding `skinIndex`.
  void StoreSkinIndex(LONG skinIndex) {
    // Opens or creates the in-memory UserSettings.ini and records its handle in userSettingsFile,
    // which StoredSkinIndex reads back.
    app->settings.OpenIniFile(String(u"UserSettings.ini"), String(), String(), app->userSettingsFile);
    app->settings.SetIniValueInt(app->userSettingsFile, String(u"CurrentSkinIndex"), skinIndex);
  }
  LONG StoredSkinIndex() { return app->settings.files[app->userSettingsFile].integers[u"CurrentSkinIndex"]; }

  RCPtr<LRootWindow> Window(RecordingWindowServices &services) {
    // Made without a renderer; only the recording services see what the window does.
    RCPtr<LRootWindow> window = LRootWindow::Create(RCPtr<LRenderer>(), &services);
    app->AddRootWindow(window);
    windows.push_back(window);
    return window;
  }

  RCPtr<LControlFactory> factory = LControlFactory::Create(String(u"Demo"));
  RCPtr<TestApplication> app;
  std::vector<RCPtr<LRootWindow>> windows;
};

TEST_F(FrameworkAppRunTest, StartUpRegistersTheTypesHotKeysClipboardAndSkin) {
  ASSERT_EQ(app->RunApplicationStartup(), S_OK);
  for (const FrameworkControlType &type : kFrameworkControlTypes) {
    ControlCreateFunction create = nullptr;
    EXPECT_EQ(factory->GetControlCreateFunction(String(type.typeName), create), S_OK);
    EXPECT_EQ(create, type.create);
  }
  EXPECT_TRUE(app->GetHotKeyManager()->HasName(StringW(u"NID_STOP")));
  // Registrations after start-up; the count is the expected value for the kit.
  EXPECT_EQ(app->GetClipboard()->GetRegistrationCount(), 4);
  // The main window's answer to losing the Windows clipboard: forget the data.
  app->GetClipboard()->SetData(RCPtr<LRefCountedObject>(new LWrappedString(StringW(u"copied"))));
  EXPECT_TRUE(app->GetClipboard()->GetData());
  // Setting null is how the clipboard forgets its data; the next read then gives nothing.
  app->GetClipboard()->SetData(RCPtr<LRefCountedObject>());
  EXPECT_FALSE(app->GetClipboard()->GetData());
  EXPECT_EQ(factory->GetCurrentSkinIndex(), 0);
  ASSERT_TRUE(app->GetSkinFont());
  EXPECT_TRUE(app->GetSkinFont()->GetFamily().EqualsChars(u"Body Sans Latin"));
  EXPECT_EQ(app->GetSkinFont()->GetSize(), 9.0f);
  EXPECT_EQ(app->GetSkinFont()->GetStyle(), 1);

  // The main window's root control, from the skin's last "mainControl".
  RecordingWindowServices services;
  RCPtr<LRootWindow> main = Window(services);
  ASSERT_EQ(main->CreateRootControl(app->GetMainControlName()), S_OK);
  ASSERT_TRUE(dynamic_cast<LPanel *>(main->GetRootControl().Get()));
  EXPECT_TRUE(main->GetRootControl()->IsCreated());

  EXPECT_EQ(app->Shutdown(), S_OK);
  EXPECT_FALSE(app->GetControlFactory());
  EXPECT_FALSE(app->GetHotKeyManager());
  EXPECT_FALSE(app->GetClipboard());
}

TEST_F(FrameworkAppRunTest, TheStoredSkinIndexIsLimitedToTheLastSkinOnly) {
  const struct {
    bool stored;
    LONG index;
    LONG applied;
  } cases[] = {{false, 0, 0}, {true, 1, 1}, {true, 5, 1}, {true, -1, -1}};
  for (const auto &c : cases) {
    MakeApplication();
    if (c.stored) StoreSkinIndex(c.index);
    ASSERT_EQ(app->RunApplicationStartup(), S_OK) << c.index;
    EXPECT_EQ(factory->GetCurrentSkinIndex(), c.applied) << c.index;
    if (c.stored) {
      EXPECT_EQ(StoredSkinIndex(), c.applied) << c.index;
    }
  }
}

TEST_F(FrameworkAppRunTest, AFailingDefaultFontThrowsFromSetSkinAndFailsStartUp) {
  StoreSkinIndex(0);
  ASSERT_EQ(app->RunApplicationStartup(), S_OK);
  const RCPtr<LFont> font = app->GetSkinFont();
  app->fontResult = E_FAIL;
  // The failed font aborts the switch with an exception. The skin index, the skin font and the
  // stored index all keep their values from before.
  EXPECT_EQ(VN::Testing::ExceptionText<FailedResultException>([&] { app->SetSkin(1); }),
            "Failed Result : VNRESULT = 80004005 : VN::LFrameworkApp::SetSkin : Application\\FrameworkApp : Line 227");
  EXPECT_EQ(factory->GetCurrentSkinIndex(), 0);
  EXPECT_EQ(app->GetSkinFont(), font);
  EXPECT_EQ(StoredSkinIndex(), 0);

  MakeApplication();
  app->fontResult = E_FAIL;
  // During start-up the same failure is returned as E_FAIL rather than thrown.
  EXPECT_EQ(app->RunApplicationStartup(), E_FAIL);
}

TEST_F(FrameworkAppRunTest, SwitchingSkinsRelaysAndRepaintsEveryWindowUnderTheWaitCursor) {
  CursorWatchingServices first, second;
  first.clientRect = RectT<LONG>(0, 0, 640, 480);
  // The second window sits at x = 700, yet its whole area is expected as 0 0 300 200, in its own
  // client coordinates.
  second.clientRect = RectT<LONG>(700, 0, 300, 200);
  second.active = true;
  first.activeWindow = second.activeWindow = &second;
  RCPtr<LRootWindow> main = Window(first);
  RCPtr<LRootWindow> other = Window(second);
  StoreSkinIndex(0);
  ASSERT_EQ(app->RunApplicationStartup(), S_OK);
  ASSERT_EQ(main->CreateRootControl(String(u"mainControl")), S_OK);
  first.calls.clear();
  second.calls.clear();

  EXPECT_EQ(app->SetSkin(1), S_OK);
  // Each window is repainted whole, all of it while the wait cursor shows.
  for (const auto &[services, whole] : {std::pair<CursorWatchingServices *, std::string>{&first, "0 0 640 480"},
                                        {&second, "0 0 300 200"}}) {
    const Lines invalidations = services->CallsOf("InvalidateRect");
    EXPECT_NE(std::find(invalidations.begin(), invalidations.end(), "InvalidateRect " + whole + " waiting"),
              invalidations.end());
    // Every invalidation, not just the whole-window one, must happen while the wait cursor shows
    // on the active window.
    for (const std::string &line : invalidations) EXPECT_EQ(line.substr(line.size() - 7), "waiting");
  }
  // The wait cursor comes and goes once per window, on the active one.
  EXPECT_EQ(second.CallsOf("SetCursor").size(), 4u);
  EXPECT_TRUE(first.CallsOf("SetCursor").empty());
  EXPECT_NE(second.cursor, kWaitCursor);
  EXPECT_EQ(StoredSkinIndex(), 1);
}

TEST_F(FrameworkAppRunTest, AnIdlePeriodSendsIdleOnceAndAsksForAtMostThreePasses) {
  ASSERT_EQ(app->RunApplicationStartup(), S_OK);
  RCPtr<LNotificationDistributor> center(LNotificationCenterManager::GetApplicationCenter());
  RCPtr<HeardIds> heard(new HeardIds);
  heard->RegisterNotification(center, u"NID_IDLE");
  // The pass number is the second argument. With nothing queued, pass 0 sends NID_IDLE and asks
  // for no more passes.
  EXPECT_FALSE(LFrameworkApp::IdlePass(*app, 0));
  EXPECT_EQ(heard->ids, (Lines{"NID_IDLE"}));

  RCPtr<Reposter> reposter(new Reposter);
  reposter->RegisterNotification(center, u"NID_AGAIN");
  LNotificationCenterManager::GetApplicationCenter()->Enqueue(LNotification::Create(u"NID_AGAIN"));
  heard->ids.clear();
  // With the reposter always refilling the queue, passes 0 and 1 ask for another pass and pass 2
  // does not, so three passes at most. NID_IDLE is still heard only once.
  EXPECT_TRUE(LFrameworkApp::IdlePass(*app, 0));
  EXPECT_TRUE(LFrameworkApp::IdlePass(*app, 1));
  EXPECT_FALSE(LFrameworkApp::IdlePass(*app, 2));
  EXPECT_EQ(heard->ids, (Lines{"NID_IDLE"}));
  reposter->UnregisterFromAll();
  heard->UnregisterFromAll();
}

TEST_F(FrameworkAppRunTest, RunPaintsFirstAndShowsAnEscapingExceptionOnceThenExits) {
  RecordingWindowServices services;
  Window(services);
  ASSERT_EQ(app->RunApplicationStartup(), S_OK);
  services.calls.clear();
  std::vector<std::string> order;
  app->messageLoop = [&]() -> HRESULT {
    // Records how many invalidations happened before the loop ran; "1 invalidations" means one
    // whole-window repaint preceded it.
    order.push_back(std::to_string(services.CallsOf("InvalidateRect").size()) + " invalidations");
    throw std::runtime_error("a control failed");
  };
  // Run catches the exception itself, shows one message box and marks the application as exiting
  // instead of rethrowing.
  app->Run();
  EXPECT_EQ(order, (Lines{"1 invalidations"}));
  ASSERT_EQ(app->messageBoxes.size(), 1u);
  EXPECT_EQ(app->messageBoxes[0].text, "The program could not start.");
  EXPECT_EQ(app->messageBoxes[0].caption, "Start-up error");
  EXPECT_EQ(app->messageBoxes[0].flags, 0x10u);
  EXPECT_TRUE(app->IsExiting());
}

TEST_F(FrameworkAppRunTest, AnExitRequestEndsTheModalLoopsOfAllButTheFirstWindow) {
  RecordingWindowServices first, second, third;
  Window(first);
  Window(second);
  Window(third);
  ASSERT_EQ(app->RunApplicationStartup(), S_OK);
  app->messageLoop = [] { return S_OK; };
  app->Run();
  EXPECT_FALSE(app->IsExiting());
  LNotificationCenterManager::GetApplicationCenter()->Enqueue(LNotification::Create(u"NID_APP_EXIT_REQ"));
  // The request is handled on this queue pass. EndModal 0 is sent to the second and third windows
  // only, never to the first.
  app->ProcessNotificationQueues(false);
  EXPECT_TRUE(app->IsExiting());
  EXPECT_TRUE(first.CallsOf("EndModal").empty());
  EXPECT_EQ(second.CallsOf("EndModal"), (Lines{"EndModal 0"}));
  EXPECT_EQ(third.CallsOf("EndModal"), (Lines{"EndModal 0"}));
}

TEST_F(FrameworkAppRunTest, StatusTextGoesToARegisteredStatusBarNowOrAtTheNextPass) {
  RecordingWindowServices services;
  ASSERT_EQ(app->RunApplicationStartup(), S_OK);
  // Without a registered status bar, SetStatusText fails, with or without a root window.
  EXPECT_EQ(app->SetStatusText(String(u"Busy"), true), E_FAIL);
  RCPtr<LRootWindow> main = Window(services);
  EXPECT_EQ(app->SetStatusText(String(u"Busy"), true), E_FAIL);

  RCPtr<LControlDescriptor> descriptor =
      LControlDescriptor::Create(String(u"Framework.StatusBar"), String(u"status"), nullptr);
  descriptor->SetLayoutDescriptor(LLayoutDescriptor::Create());
  RCPtr<LControlDescriptor> label = LControlDescriptor::Create(String(u"Framework.Label"), String(u"label1"), nullptr);
  label->SetLayoutDescriptor(LLayoutDescriptor::Create());
  descriptor->AddChild(label);
  RCPtr<LControl> control = LControl::Create<LStatusBar>(RCPtr<LControl>(), descriptor);
  control->SetRootWindow(main);
  app->statusBar = RCPtr<LStatusBar>(static_cast<LStatusBar *>(control.Get()));
  EXPECT_EQ(app->SetStatusText(String(u"Ready"), true), S_OK);
  EXPECT_TRUE(app->statusBar->GetStatusText().EqualsChars(u"Ready"));
  // With false, the text waits in the queue and the bar keeps "Ready" until
  // ProcessNotificationQueues runs.
  EXPECT_EQ(app->SetStatusText(String(u"Loading"), false), S_OK);
  EXPECT_TRUE(app->statusBar->GetStatusText().EqualsChars(u"Ready"));
  app->ProcessNotificationQueues(true);
  EXPECT_TRUE(app->statusBar->GetStatusText().EqualsChars(u"Loading"));
  // Detaches the bar from the window and drops the application's reference before the fixture
  // removes the window.
  control->SetRootWindow(RCPtr<LRootWindow>());
  app->statusBar.Reset();
}

}  // namespace
