/*
 * Registers each entry of a fixed table of framework control types with the control factory, in
 * table order, and stops at the first rejected name by throwing a failed-result exception that
 * carries that entry's own line value.
 */
#include "Application/FrameworkControlRegistration.h"

#include "ControlBase/Skins/ControlFactory.h"
#include "Controls/FrameworkControls.h"
#include "ObjectBase/Exception.h"

namespace VN {

// The bound of 35 must match the number of entries. The third field of each entry is only handed
// to the exception on failure and plays no part in the registration itself.
const FrameworkControlType kFrameworkControlTypes[35] = {
    {u"Framework.Button", &LControl::Create<LButton>, 95},
    {u"Framework.OverlayButton", &LControl::Create<LListBoxItem>, 98},
    {u"Framework.ListBox", &LControl::Create<LListBox>, 100},
    {u"Framework.listboxNoScroll", &LControl::Create<LListBox>, 101},
    {u"Framework.ListBoxItem", &LControl::Create<LListBoxItem>, 102},
    {u"Framework.CheckedListBox", &LControl::Create<LCheckedListBox>, 103},
    {u"Framework.CheckedListBoxItem", &LControl::Create<LCheckedListBoxItem>, 104},
    {u"Framework.ListBoxWithIcons", &LControl::Create<LCheckedListBox>, 105},
    {u"Framework.listbox2ColumnSortable", &LControl::Create<LMultiColumnListBox>, 106},
    {u"Framework.ScrollBar", &LControl::Create<LScrollbar>, 107},
    {u"Framework.ScrollChannel", &LControl::Create<LPanel>, 108},
    {u"Framework.ComboBox", &LControl::Create<LComboBox>, 109},
    {u"Framework.ComboTextBox", &LControl::Create<LComboBox>, 110},
    {u"Framework.CheckedComboBox", &LControl::Create<LCheckedComboBox>, 111},
    {u"Framework.ComboBoxWithIcons", &LControl::Create<LCheckedComboBox>, 112},
    {u"Framework.ComboSlider", &LControl::Create<LComboSlider>, 113},
    {u"Framework.ComboSlider.DropDownPanel", &LControl::Create<LPanel>, 114},
    {u"Framework.Slider", &LControl::Create<LSlider>, 115},
    {u"Framework.Knob", &LControl::Create<LKnob>, 116},
    {u"Framework.TabControl", &LControl::Create<LTabControl>, 117},
    {u"Framework.Label", &LControl::Create<LLabel>, 118},
    {u"Framework.TextBox", &LControl::Create<LTextBox>, 119},
    {u"Framework.NumericUpDown", &LControl::Create<LNumericUpDown>, 120},
    {u"Framework.Panel", &LControl::Create<LPanel>, 121},
    {u"Framework.ToolTip", &LControl::Create<LToolTip>, 122},
    {u"Framework.PopupMenu", &LControl::Create<LPopupMenu>, 123},
    {u"Framework.MenuItem", &LControl::Create<LMenuListBoxItem>, 124},
    {u"Framework.ComboMenu", &LControl::Create<LComboMenu>, 125},
    {u"Framework.MainMenu", &LControl::Create<LMainMenu>, 126},
    {u"Framework.FileDropper", &LControl::Create<LFileDropper>, 127},
    {u"Framework.StatusBar", &LControl::Create<LStatusBar>, 128},
    {u"Framework.SplitterH", &LControl::Create<LSplitterH>, 129},
    {u"Framework.SplitterV", &LControl::Create<LSplitterV>, 130},
    {u"Framework.LevelMeter", &LControl::Create<LLevelMeter>, 131},
    {u"Framework.ProgressBar", &LControl::Create<LProgressBar>, 132},
};

void RegisterFrameworkControls(LControlFactory &factory) {
  // Iterates the table front to back, so the order of the entries is the order of registration.
  for (const FrameworkControlType &type : kFrameworkControlTypes) {
    // Converts each UTF-16 literal to the factory's String type before registering it with that
    // entry's create function.
    const HRESULT result = factory.RegisterControlCreateFunction(LControlFactory::String(type.typeName), type.create);
    if (result < 0)
      ThrowFailedResult(result, "VN::LFrameworkApp::RunApplicationStartup", "Application\\FrameworkApp", type.line);
  }
}

}  // namespace VN
