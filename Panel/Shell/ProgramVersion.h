// The program's version resource as the panel reads it: "CompanyName"
// (the main window's title and the profile key), "ProductName" and
// "ProductVersion" of the translation VersionTranslation chooses for the
// user's and the system's default languages.
#pragma once

#include <windows.h>

#include <vector>

#include "ControlBase/Skins/StringTable.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"
#include "VersionTranslation.h"

namespace PanelShell {

// Error ids of the version reading.
enum VersionErrorId : int {
  kVersionTranslationMissing = 900,
  kVersionDataUnreadable = 901,
  kVersionSizeZero = 902,
  kVersionFileNameUnreadable = 903,
};

class LProgramVersion {
 public:
  // Reads the module's resource; a failure throws the Runtime Error whose
  // detail is the error id's text (VersionErrorText).
  LProgramVersion(HMODULE module, const VN::RCPtr<VN::LStringTable> &frameworkStrings);

  // Empty when the translation has no such string.
  VN::StringW GetString(const WCHAR *key) const;

 private:
  std::vector<BYTE> m_block;
  LangCodePage m_translation{};
};

// The framework string "EXCEPTION_ID" formatted with the id; without the
// table (or the string) the built-in start-up text with the id.
VN::StringW VersionErrorText(int id, const VN::RCPtr<VN::LStringTable> &frameworkStrings);

}  // namespace PanelShell
