// ReadFile and WriteFile on a pipe with their result, last error and byte
// count taken together, for tests that check all three.
#pragma once

#include <windows.h>

#include <vector>

struct PipeCallResult {
  BOOL ok;
  DWORD error;
  DWORD bytes;
};

inline PipeCallResult Read(HANDLE pipe, void *buffer, DWORD size) {
  DWORD bytes = 0;
  SetLastError(0);
  BOOL ok = ReadFile(pipe, buffer, size, &bytes, nullptr);
  return {ok, GetLastError(), bytes};
}

inline PipeCallResult WriteCall(HANDLE pipe, const std::vector<char> &data) {
  DWORD bytes = 0;
  SetLastError(0);
  BOOL ok = WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &bytes, nullptr);
  return {ok, GetLastError(), bytes};
}
