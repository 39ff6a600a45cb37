// The system's message texts (FormatMessageW) and the Windows version
// (GetVersionExW, here the defaults of a process outside a machine).
#include <windows.h>

#include <setupapi.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Fetches a system text into a 512-character buffer and keeps only the length FormatMessageW
// returns, so a failed lookup gives an empty string.
std::u16string SystemText(DWORD code, DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS, DWORD language = 0) {
  WCHAR text[512] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | flags, nullptr, code, language, text, 512, nullptr);
  return std::u16string(text, length);
}

TEST(FormatMessage, GivesTheSystemTextsOfErrorCodes) {
  // The codes include HRESULTs: HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), 0x80070005, finds the
  // same text as code 5, and E_FAIL has its own; ERROR_BAD_EXE_FORMAT keeps its %1 since inserts
  // are ignored; the last two codes come from setupapi.h.
  struct Case {
    DWORD code;
    const char16_t *text;
  } cases[] = {
      {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
      {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
      {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
      {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, u"The service process could not connect to the service controller.\r\n"},
      {ERROR_BAD_ARGUMENTS, u"One or more arguments are not correct.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), u"Access is denied.\r\n"},
      {static_cast<DWORD>(E_FAIL), u"Unspecified error\r\n"},
      {ERROR_BAD_EXE_FORMAT, u"%1 is not a valid Win32 application.\r\n"},
      {ERROR_NO_COMPAT_DRIVERS, u"There are no compatible drivers for this device.\r\n"},
      {ERROR_NO_SUCH_DEVINST, u"The device instance does not exist in the hardware tree.\r\n"},
  };
  for (const Case &c : cases) {
    SetLastError(0xDEAD);
    EXPECT_EQ(SystemText(c.code), c.text) << c.code;
  }
  // Any English or default language finds the same text.
  for (DWORD language : {DWORD{0x0400}, DWORD{0x0800}, DWORD{0x0409}, DWORD{0x0809}})
    EXPECT_EQ(SystemText(ERROR_ACCESS_DENIED, FORMAT_MESSAGE_IGNORE_INSERTS, language), u"Access is denied.\r\n")
        << language;
}

TEST(FormatMessage, FillsInsertsFromAnArgumentArray) {
  const char16_t *program = u"C:\\Tools\\Odd.exe";
  // With FORMAT_MESSAGE_ARGUMENT_ARRAY the last parameter is read as an array of pointer-sized
  // values, so %1 takes the first one, the path's address.
  DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(program)};
  WCHAR text[128] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                                ERROR_BAD_EXE_FORMAT, 0, text, 128, reinterpret_cast<va_list *>(arguments));
  EXPECT_EQ(std::u16string(text, length), u"C:\\Tools\\Odd.exe is not a valid Win32 application.\r\n");
}

TEST(FormatMessage, AllocatesTheBufferWhenAsked) {
  LPWSTR text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer parameter receives the address of a buffer the
  // call allocates, hence &text cast to LPWSTR and a size of 0; it must be freed with LocalFree,
  // which returns null on success.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, ERROR_INVALID_PARAMETER, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, length), u"The parameter is incorrect.\r\n");
  // The length leaves out the terminator, which is still written.
  EXPECT_EQ(text[length], u'\0');
  EXPECT_EQ(LocalFree(text), nullptr);
}

TEST(FormatMessage, FailsAsWindowsDoes) {
  struct Case {
    const char *what;
    DWORD code;
    DWORD language;
    DWORD size;
    DWORD error;
  } cases[] = {
      {"a code without text", 0xE0001234, 0, 512, ERROR_MR_MID_NOT_FOUND},
      {"a language the machine lacks", ERROR_ACCESS_DENIED, 0x0407, 512, ERROR_RESOURCE_LANG_NOT_FOUND},
      {"no room for the terminator", ERROR_ACCESS_DENIED, 0, 19, ERROR_INSUFFICIENT_BUFFER},
  };
  // Each failure returns 0 and sets its own last error, reset to 0 first so a stale value cannot
  // pass.
  for (const Case &c : cases) {
    WCHAR text[512] = {};
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, c.code, c.language,
                             text, c.size, nullptr),
              0u)
        << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // "Access is denied." plus CR LF is 19 characters, so a size of 19 has no room for the null and
  // fails while 20 succeeds and returns 19.
  WCHAR text[32] = {};
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED, 0,
                           text, 20, nullptr),
            19u);
}

// GetVersionExW reads the structure size from dwOSVersionInfoSize and accepts only the two
// structures; this process reports Windows 10.0 build 19045, a workstation without a service pack.
TEST(GetVersionEx, AnswersBothStructureSizesAndRefusesOthers) {
  OSVERSIONINFOW plain{};
  plain.dwOSVersionInfoSize = sizeof(plain);
  ASSERT_TRUE(GetVersionExW(&plain));
  // Five DWORDs (20 bytes) and 128 WCHARs (256 bytes) make 276.
  EXPECT_EQ(sizeof(plain), 276u);
  EXPECT_EQ(plain.dwMajorVersion, 10u);
  EXPECT_EQ(plain.dwMinorVersion, 0u);
  EXPECT_EQ(plain.dwBuildNumber, 19045u);
  EXPECT_EQ(plain.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(plain.szCSDVersion[0], u'\0');

  OSVERSIONINFOEXW extended{};
  extended.dwOSVersionInfoSize = sizeof(extended);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&extended)));
  // The extended form adds three WORDs and two BYTEs, 276 + 8 = 284.
  EXPECT_EQ(sizeof(extended), 284u);
  EXPECT_EQ(extended.dwMajorVersion, 10u);
  EXPECT_EQ(extended.wServicePackMajor, 0u);
  EXPECT_EQ(extended.wProductType, VER_NT_WORKSTATION);

  // Zero, just under the plain size, between the two and above the extended size all fail and
  // leave the structure unfilled.
  for (DWORD size : {DWORD{0}, DWORD{275}, DWORD{280}, DWORD{300}}) {
    OSVERSIONINFOEXW other{};
    other.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&other))) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << size;
    EXPECT_EQ(other.dwMajorVersion, 0u) << size;
  }
}

}  // namespace
