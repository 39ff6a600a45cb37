// The skin of "APP_SKINS" a user locale gets: 0 "AsianSkin", 1 "EuroSkin",
// 2 "Skin1".
#pragma once

#include <windows.h>

namespace PanelShell {

// Chinese (1028, 3076, 5124, primary language 4), Japanese (17) and Korean
// (18) give 0; German (7), Spanish (10) and French (12) give 1; every other
// language gives 2. The primary language is the locale's low byte.
LONG SkinIndexForLocale(LANGID locale);

}  // namespace PanelShell
