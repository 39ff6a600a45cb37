// The framework's control classes that skins name by "Framework." type
// names (Application/FrameworkControlRegistration.h), in one include: each
// class lives in its own header here.
#pragma once

#include "ControlBase/Control/Control.h"
#include "Controls/Buttons/Button.h"
#include "Controls/DropDowns/CheckedComboBox.h"
#include "Controls/Lists/CheckedListBox.h"
#include "Controls/DropDowns/ComboBox.h"
#include "Controls/Menus/ComboMenu.h"
#include "Controls/DropDowns/ComboSlider.h"
#include "Controls/Layout/FileDropper.h"
#include "Controls/Values/Knob.h"
#include "Controls/Text/Label.h"
#include "Controls/Meters/LevelMeter.h"
#include "Controls/Lists/ListBox.h"
#include "Controls/Menus/MainMenu.h"
#include "Controls/Menus/MenuListBoxItem.h"
#include "Controls/Lists/MultiColumnListBox.h"
#include "Controls/Values/NumericUpDown.h"
#include "Controls/Containers/Panel.h"
#include "Controls/Menus/PopupMenu.h"
#include "Controls/Meters/ProgressBar.h"
#include "Controls/Containers/ScrollBar.h"
#include "Controls/Values/Slider.h"
#include "Controls/Layout/Splitter.h"
#include "Controls/Text/StatusBar.h"
#include "Controls/Layout/TabControl.h"
#include "Controls/Text/TextBox.h"
#include "Controls/Text/ToolTip.h"

