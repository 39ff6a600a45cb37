/*
 * Maps the framework's cursor names to cursors by a linear search of a fixed table. An entry with
 * a resource id loads the program's own cursor, one with a system id loads that shared cursor, and
 * one with neither gives null. Names not in the table, including a null name, fall back to the
 * arrow.
 */
#include "PanelCursors.h"

#include <string_view>

namespace PanelShell {

namespace {

struct CursorEntry {
  const char16_t *name;
  // A program resource id, else a system cursor; neither: no cursor.
  WORD resource;
  // Used only when resource is 0.
  LPCWSTR system;
};

const CursorEntry kCursors[] = {
    {u"UI_CURSOR_DROP_MOVE", kDropMoveCursorId, nullptr},
    {u"UI_CURSOR_DROP_COPY", kDropCopyCursorId, nullptr},
    {u"UI_CURSOR_SPLIT_V", 0, nullptr},
    {u"UI_CURSOR_SPLIT_H", 0, nullptr},
    {u"UI_CURSOR_ROTATE", 0, nullptr},
    {u"UI_CURSOR_MAG", 0, nullptr},
    {u"UI_CURSOR_MAG_PLUS", 0, nullptr},
    {u"UI_CURSOR_MAG_MINUS", 0, nullptr},
    {u"UI_CURSOR_ARROW", 0, IDC_ARROW},
    {u"UI_CURSOR_IBEAM", 0, IDC_IBEAM},
    {u"UI_CURSOR_WAIT", 0, IDC_WAIT},
    {u"UI_CURSOR_CROSS", 0, IDC_CROSS},
    {u"UI_CURSOR_UP_ARROW", 0, IDC_UPARROW},
    {u"UI_CURSOR_SIZE_ALL", 0, IDC_SIZEALL},
    {u"UI_CURSOR_SIZE_NWSE", 0, IDC_SIZENWSE},
    {u"UI_CURSOR_SIZE_NESW", 0, IDC_SIZENESW},
    {u"UI_CURSOR_SIZE_WE", 0, IDC_SIZEWE},
    {u"UI_CURSOR_SIZE_NS", 0, IDC_SIZENS},
    {u"UI_CURSOR_NO_DROP", 0, IDC_NO},
    {u"UI_CURSOR_HAND", 0, IDC_HAND},
    {u"UI_CURSOR_APP_STARTING", 0, IDC_APPSTARTING},
    {u"UI_CURSOR_HELP", 0, IDC_HELP},
};

}  // namespace

HCURSOR LoadPanelCursor(HINSTANCE program, const WCHAR *name) {
  // A null name is searched as the empty string, which matches no entry, so it ends at the arrow.
  const std::u16string_view text = name ? name : u"";
  for (const CursorEntry &entry : kCursors) {
    if (text != entry.name) continue;
    // The resource id is checked before the system id; LoadCursorW gives null when the program
    // lacks that resource.
    if (entry.resource) return LoadCursorW(program, MAKEINTRESOURCEW(entry.resource));
    return entry.system ? LoadCursorW(nullptr, entry.system) : nullptr;
  }
  return LoadCursorW(nullptr, IDC_ARROW);
}

}  // namespace PanelShell
