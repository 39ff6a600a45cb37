// The stage of the panel's view and panel tests, in the test's own process
// (no machine): the UI test kit's application made the panel's
// (IPanelApplication) with a real engine, which is offline here (outside a
// machine there is no client library and no registry); the panel's control
// types registered beside the framework's; a skin and string tables given as
// XML text; and a 640 x 480 root window over the kit's recording OS window.
//
// Use:
//   PanelUiStage stage(PanelUiStage::Skin(R"(<SubControl Class="LumoMini.MainControl" ...>)"));
//   RCPtr<LControl> main = stage.Open();   // "mainControl", the window's root control
//   stage.DiscardQueued();                 // the offline engine's start-up answers
//                                          // (an empty -2 would end the panel)
//   stage.Deliver(ParamIdSampleRate, value);        // as the engine posts a change,
//                                                   // then the queue drained
//   EXPECT_EQ(stage.app->sent.size(), 1u);          // what the views sent the engine
//   RCPtr<LLabel> label = stage.Find<LLabel>({u"viewStatus", u"labelAttachedState"});
//   stage.Click(button);                   // a press and release through the input slots
//
// Texts: the string tables of the text given to the constructor (table
// "|Tavra" and the controls' tables "<parent class>|<name>"), English
// (0x0009); kPanelUiStrings holds the views' keys.
// A test that needs engine values before the views read them (parameter 12
// at start-up) stores them with SetEngineValue before Open.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Application/RootWindow.h"
#include "ControlBase/Control/Control.h"
#include "ControlBase/Skins/ControlFactory.h"
#include "FixedMeasuringRenderer.h"
#include "Notification/NotificationCenterManager.h"
#include "PanelApplication.h"
#include "PanelControlTypes.h"
#include "PointerSteps.h"
#include "RecordingWindowServices.h"
#include "RootModuleEngine.h"
#include "TestApplication.h"

namespace PanelUiTesting {

using VN::RCPtr;
using String = VN::StringT<WCHAR, char>;

// The views' texts as the built-in skin's string table gives them.
inline constexpr char kPanelUiStrings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Tavra_StringTable_Definitions>
  <Application Name="Tavra">
    <StringTable ID="|Tavra">
      <String ID="ATTACHED_STATE_ATTACHED"><Locale LCID="0x0009">Hardware Connected</Locale></String>
      <String ID="ATTACHED_STATE_NOT_ATTACHED"><Locale LCID="0x0009">Hardware Not Connected</Locale></String>
      <String ID="STREAMING_STATUS_STREAMING"><Locale LCID="0x0009">Streaming</Locale></String>
      <String ID="STREAMING_STATUS_NOT_STREAMING"><Locale LCID="0x0009">Not Streaming</Locale></String>
      <String ID="LLM_ENABLED"><Locale LCID="0x0009">Host Control Enabled</Locale></String>
      <String ID="LLM_ON"><Locale LCID="0x0009">LLM On</Locale></String>
      <String ID="LLM_OFF"><Locale LCID="0x0009">LLM Off</Locale></String>
      <String ID="HARDWARE_CONFIG_ERROR_TITLE"><Locale LCID="0x0009">Error</Locale></String>
      <String ID="HARDWARE_CONFIG_ERROR_MESSAGE"><Locale LCID="0x0009">This control panel must exit because the Brokerd process was not found. If this error persists, you may need to reinstall the driver package.</Locale></String>
      <String ID="URL_MANUAL"><Locale LCID="0x0009">https://manual.example/</Locale></String>
      <String ID="URL_UPDATES"><Locale LCID="0x0009">https://updates.example/</Locale></String>
      <String ID="URL_SUPPORT"><Locale LCID="0x0009">https://support.example/</Locale></String>
      <String ID="URL_FAQ"><Locale LCID="0x0009">https://faq.example/</Locale></String>
      <String ID="URL_REGISTER"><Locale LCID="0x0009">https://register.example/</Locale></String>
    </StringTable>
    <StringTable ID="ControlPanel.View.Status|labelAttachedState">
      <String ID="LABEL"><Locale LCID="0x0009">NOT_SET</Locale></String>
    </StringTable>
    <StringTable ID="ControlPanel.Panel.Versions|labelPanelVersion">
      <String ID="LABEL"><Locale LCID="0x0009">N/A</Locale></String>
    </StringTable>
  </Application>
</Tavra_StringTable_Definitions>)";

// The kit's application as the panel's: an engine, and a record of what the
// views ask it.
class PanelUiApplication : public VN::Testing::TestApplication, public IPanelApplication {
 public:
  struct Sent {
    int id;
    VN::Variant value;
  };

  static RCPtr<PanelUiApplication> Create(const RCPtr<VN::LControlFactory> &factory) {
    return RCPtr<PanelUiApplication>(new PanelUiApplication(factory));
  }

  // The framework's start-up, the panel's control types, then the engine
  // (offline: no client library outside a machine).
  HRESULT RunApplicationStartup() override {
    const HRESULT result = TestApplication::RunApplicationStartup();
    if (result < 0) return result;
    PanelShell::RegisterPanelControls(*GetControlFactory());
    engine = RCPtr<LRootModuleEngine>(new LRootModuleEngine);
    engine->Initialize(0);
    return result;
  }

  const RCPtr<LRootModuleEngine> &GetRootModuleEngine() const override { return engine; }
  // Recorded and not passed on: nothing answers, as a broker that has not
  // answered yet; the test delivers the answer it wants.
  int SetEngineParamValue(int id, const VN::Variant &value) override {
    sent.push_back(Sent{id, value});
    return 0;
  }
  int RequestEngineParamValues(int firstId, int count) override {
    requests.emplace_back(firstId, count);
    return IPanelApplication::RequestEngineParamValues(firstId, count);
  }
  // The scripted answer for an id the views read on demand (the latencies,
  // -248, which the offline engine never has), else the engine's.
  int GetEngineParamValue(int id, VN::Variant &out) override {
    const auto answer = engineAnswers.find(id);
    if (answer == engineAnswers.end()) return IPanelApplication::GetEngineParamValue(id, out);
    out = answer->second;
    return 0;
  }

  RCPtr<LRootModuleEngine> engine;
  std::vector<Sent> sent;
  // (first id, count) of each request to notify values again.
  std::vector<std::pair<int, int>> requests;
  std::map<int, VN::Variant> engineAnswers;

 private:
  explicit PanelUiApplication(const RCPtr<VN::LControlFactory> &factory)
      : TestApplication(factory, RCPtr<VN::LStringTable>(), "") {}
};

class PanelUiStage {
 public:
  // Skin XML wrapped around the skin's controls: one skin, "Test".
  static std::string Skin(const std::string &controls) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Tavra_Skin_Definitions><Application Name=\"Tavra\">"
           "<Skins><Skin Name=\"Test\">" +
           controls + "</Skin></Skins></Application></Tavra_Skin_Definitions>";
  }

  explicit PanelUiStage(const std::string &skin, const std::string &strings = kPanelUiStrings) {
    EXPECT_EQ(factory->ParseStringTables(strings.data(), strings.size(), 0x0009), 0) << "string tables";
    EXPECT_EQ(factory->Parse(skin.data(), skin.size()), 0) << "skin";
    app = PanelUiApplication::Create(factory);
    app->measuringRenderer = RCPtr<VN::LMeasurementRenderer>(new VN::Testing::FixedMeasuringRenderer);
    EXPECT_EQ(app->RunApplicationStartup(), 0);
    services.clientRect = VN::RectT<LONG>(0, 0, 640, 480);
    services.active = true;
    app->AddRootWindow(root);
    root->GetScreenRect();
  }
  ~PanelUiStage() {
    if (main) main->ReleaseInternalReferences();
    app->RemoveRootWindow(root);
  }
  PanelUiStage(const PanelUiStage &) = delete;
  PanelUiStage &operator=(const PanelUiStage &) = delete;

  // The layout `name` as the window's root control (null when the skin
  // lacks it).
  RCPtr<VN::LControl> Open(const char16_t *name = u"mainControl") {
    main = factory->CreateControlFromLayout(String(name), root);
    if (main) root->SetRootControl(main);
    return main;
  }

  // Drains the "application" centre's queue and the window's as the idle
  // loop does, until no work is left.
  void Drain() {
    for (int pass = 0; pass < 100 && app->ProcessNotificationQueues(false); ++pass) {
    }
  }
  // Drops what waits in the "application" centre's queue.
  void DiscardQueued() { VN::LNotificationCenterManager::GetApplicationCenter()->DiscardQueued(); }

  // A value as the engine posts it ("NID_PARAM_MODULE_STATE_CHANGE" with the
  // id and value), then the queue drained.
  void Deliver(int id, const VN::Variant &value) {
    app->engine->PostParamStateChange(id, value);
    Drain();
  }
  // The engine's stored value (offline, only the cache changes); the
  // notification this posts is dropped.
  void SetEngineValue(int id, const VN::Variant &value) {
    app->engine->SetParamValue(id, value);
    DiscardQueued();
  }

  // The control at the path of names below the opened layout, as T; null
  // when a name is missing or the control is of another class.
  template <class T>
  RCPtr<T> Find(std::initializer_list<const char16_t *> path) const {
    RCPtr<VN::LControl> control = main;
    for (const char16_t *name : path) {
      if (!control) break;
      control = control->FindChildControl(String(name));
    }
    return RCPtr<T>(dynamic_cast<T *>(control.Get()));
  }

  // A left press and release inside the control, as the window hands them
  // to it.
  void Click(const RCPtr<VN::LControl> &control) { VN::Testing::PointerSteps(services, *app, *root).Click(control); }

  VN::Testing::RecordingWindowServices services;
  RCPtr<VN::LControlFactory> factory = VN::LControlFactory::Create(String(u"Tavra"));
  RCPtr<PanelUiApplication> app;
  RCPtr<VN::LRootWindow> root = VN::LRootWindow::Create(RCPtr<VN::LRenderer>(), &services);
  RCPtr<VN::LControl> main;
};

// Values as the engine carries them.
inline VN::Variant BoolValue(bool b) {
  VN::Variant value;
  value.SetBool(b);
  return value;
}
inline VN::Variant TextValue(const char *text) {
  VN::Variant value;
  value.SetString(text);
  return value;
}

// A control's text in UTF-8, for comparisons.
inline std::string TextOf(const VN::LControl &control) { return control.GetText().ToNarrow().GetChars(); }

}  // namespace PanelUiTesting
