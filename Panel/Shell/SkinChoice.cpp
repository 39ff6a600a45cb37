/*
 * Maps a user locale to a skin index by its full id first, then by its low byte.
 */
#include "SkinChoice.h"

namespace PanelShell {

LONG SkinIndexForLocale(LANGID locale) {
  if (locale == 1028 || locale == 3076 || locale == 5124) return 0;
  switch (locale & 0xFF) {
    case 4:
    case 17:
    case 18:
      return 0;
    case 7:
    case 10:
    case 12:
      return 1;
    default:
      return 2;
  }
}

}  // namespace PanelShell
