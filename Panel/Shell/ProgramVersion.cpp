/*
 * Reads the running module's version resource into a byte block once, at construction, and picks
 * one translation from the resource's translation list. GetString then looks up a string of that
 * translation in the stored block. The constructor goes from file name to info size, info data and
 * translation list, and each failed step throws a runtime error through ThrowVersionError with its
 * error id and a fixed line value. VersionErrorText builds that error's detail from the framework
 * table's "EXCEPTION_ID" format, or from the built-in text.
 */
#include "ProgramVersion.h"

#include <winver.h>

#include <stdexcept>

#include "ObjectBase/Exception.h"

namespace PanelShell {

namespace {

constexpr WCHAR kBuiltInErrorText[] =
    u"The application encountered problems during startup and will now close.  (Error code = %d)";

[[noreturn]] void ThrowVersionError(int id, int line, const VN::RCPtr<VN::LStringTable> &strings) {
  VN::ThrowException<std::runtime_error>(VersionErrorText(id, strings).ToNarrow().GetChars(), "VN::Version::Version",
                                         "Utilities\\Version", line);
}

}  // namespace

VN::StringW VersionErrorText(int id, const VN::RCPtr<VN::LStringTable> &frameworkStrings) {
  VN::StringW format(kBuiltInErrorText);
  if (frameworkStrings) frameworkStrings->Lookup(u"EXCEPTION_ID", format);
  VN::StringW text;
  // The format gets the id as its one int argument, e.g. "Fehler %d" and 900 give "Fehler 900".
  text.Format(format.GetChars(), id);
  return text;
}

LProgramVersion::LProgramVersion(HMODULE module, const VN::RCPtr<VN::LStringTable> &frameworkStrings) {
  WCHAR fileName[520] = {};
  // A null module names the running executable; a return of 0 is failure and a return of the full
  // buffer size means a truncated path, so both throw id 903.
  const DWORD nameLength = GetModuleFileNameW(module, fileName, 520);
  if (nameLength == 0 || nameLength >= 520) ThrowVersionError(kVersionFileNameUnreadable, 150, frameworkStrings);
  DWORD handle = 0;
  // The size call sets handle, which is passed on to GetFileVersionInfoW; a size of 0 means there
  // is no version resource (id 902).
  const DWORD size = GetFileVersionInfoSizeW(fileName, &handle);
  if (size == 0) ThrowVersionError(kVersionSizeZero, 145, frameworkStrings);
  // The block is kept for the object's life because the pointers VerQueryValueW returns point into
  // it.
  m_block.resize(size);
  if (!GetFileVersionInfoW(fileName, handle, size, m_block.data()))
    ThrowVersionError(kVersionDataUnreadable, 135, frameworkStrings);
  void *value = nullptr;
  UINT length = 0;
  // A list shorter than one whole entry counts as missing (id 900).
  if (!VerQueryValueW(m_block.data(), u"\\VarFileInfo\\Translation", &value, &length) ||
      length < sizeof(LangCodePage))
    ThrowVersionError(kVersionTranslationMissing, 130, frameworkStrings);
  // The span points into m_block, and its count drops a trailing partial entry, e.g. a length of
  // 10 bytes gives 2 entries.
  const std::span<const LangCodePage> translations(static_cast<const LangCodePage *>(value),
                                                   length / sizeof(LangCodePage));
  const std::optional<size_t> chosen =
      ChooseTranslation(translations, GetUserDefaultLangID(), GetSystemDefaultLangID());
  // The length check already excludes an empty list, so value_or(0) only backs it up; only the
  // chosen entry is kept.
  m_translation = translations[chosen.value_or(0)];
}

VN::StringW LProgramVersion::GetString(const WCHAR *key) const {
  const std::u16string subBlock = StringSubBlock(m_translation, key);
  void *value = nullptr;
  UINT length = 0;
  // A failed query and a zero length both give an empty string.
  if (!VerQueryValueW(m_block.data(), subBlock.c_str(), &value, &length) || length == 0) return VN::StringW();
  return VN::StringW(static_cast<const WCHAR *>(value));
}

}  // namespace PanelShell
