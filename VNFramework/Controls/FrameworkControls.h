// The framework's control classes that skins name by "Framework." type
// names (Application/FrameworkControlRegistration.h). Each is, for now, a
// plain base control under its own class: it takes the parent and the
// control name, and its looks, children, value and conditions are the base
// control's. A class gets its own parts and behaviour when it is built out
// (the status bar's text: Controls/StatusBar.h; the text box's focus and
// edit commands: Controls/TextBox.h; the tooltip's timing: Controls/ToolTip.h; the popup menu
// and its rows: Controls/PopupMenu.h; the scroll bar: Controls/ScrollBar.h; the slider: Controls/Slider.h;
// the list box and its rows: Controls/ListBox.h; the checked list box:
// Controls/CheckedListBox.h; the combo boxes: Controls/ComboBox.h,
// Controls/CheckedComboBox.h; the combo slider: Controls/ComboSlider.h; the
// file dropper: Controls/FileDropper.h).
#pragma once

#include "ControlBase/Control.h"
#include "Controls/Button.h"
#include "Controls/CheckedComboBox.h"
#include "Controls/CheckedListBox.h"
#include "Controls/ComboBox.h"
#include "Controls/ComboMenu.h"
#include "Controls/ComboSlider.h"
#include "Controls/FileDropper.h"
#include "Controls/Knob.h"
#include "Controls/Label.h"
#include "Controls/LevelMeter.h"
#include "Controls/ListBox.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/MultiColumnListBox.h"
#include "Controls/NumericUpDown.h"
#include "Controls/Panel.h"
#include "Controls/PopupMenu.h"
#include "Controls/ProgressBar.h"
#include "Controls/ScrollBar.h"
#include "Controls/Slider.h"
#include "Controls/Splitter.h"
#include "Controls/StatusBar.h"
#include "Controls/TabControl.h"
#include "Controls/TextBox.h"
#include "Controls/ToolTip.h"

namespace VN {

#define VN_FRAMEWORK_CONTROL(Class)     \
  class Class : public LControl {       \
   public:                              \
    using LControl::LControl;           \
  };

VN_FRAMEWORK_CONTROL(LMainMenu)

#undef VN_FRAMEWORK_CONTROL

}  // namespace VN
