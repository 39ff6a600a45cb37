// The payload the bootstrapper carries as resources of its own file, and
// its extraction: into the run's temporary folder (the account's temporary
// path, a new UUID and a backslash, made at the first extraction there) or
// into the installers folder (C:\ProgramData\ZARN\Installers\Tavra\).
// Each failure prints its message with the error code and returns the code.
// Before the run's temporary folder is made, the folders that earlier runs
// left there when they were stopped (named by a UUID, holding the run
// marker) are removed; the bootstrapper extracts only while it holds its
// installation guard, so none of them is still in use.
#pragma once

#include <windows.h>

#include <string>

namespace Setupor {

// How many new UUIDs the run's temporary folder is tried under before the
// extraction gives up with "CreateDirectory failed (%d)\n" (the last
// error): a folder name taken again and again means something else is at
// work, and extracting anywhere else would leave the folder unknown.
inline constexpr int kTemporaryFolderAttempts = 8;

// The empty file that marks a run's temporary folder as the bootstrapper's.
inline constexpr char16_t kRunMarker[] = u"Setupor.run";

enum class Target { TemporaryFolder, InstallersFolder };

class Payload {
 public:
  bool Carries(const WCHAR *type, const WCHAR *name) const;
  // 0 with the file's full path, or the failing step's error.
  DWORD Extract(const WCHAR *type, const WCHAR *name, const WCHAR *fileName, Target target, std::u16string &path);
  // Deletes every file of the run's temporary folder, then the folder; the
  // name is cleared. Nothing when no folder was made.
  void RemoveTemporaryFolder();
  const std::u16string &temporaryFolder() const { return temporaryFolder_; }

 private:
  DWORD TemporaryFolder(std::u16string &folder);
  static DWORD InstallersFolder(std::u16string &folder);

  std::u16string temporaryFolder_;  // with its backslash; empty until made
};

}  // namespace Setupor
