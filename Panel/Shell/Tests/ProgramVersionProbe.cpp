// Reads its own version resource as the panel does. Exit code: 100 + the
// length of "CompanyName", or the error id when the Runtime Error carries
// the built-in text for it, else 1.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "ProgramVersion.h"

int wmain(int, WCHAR **) {
  try {
    PanelShell::LProgramVersion version(nullptr, VN::RCPtr<VN::LStringTable>());
    return 100 + version.GetString(u"CompanyName").GetLength();
  } catch (const std::runtime_error &error) {
    for (int id = 900; id <= 903; ++id) {
      const std::string expected = "Runtime Error : " +
                                   std::string(PanelShell::VersionErrorText(id, {}).ToNarrow().GetChars()) +
                                   " : VN::Version::Version : Utilities\\Version : ";
      if (std::string(error.what()).rfind(expected, 0) == 0) return id;
    }
    return 1;
  }
}
