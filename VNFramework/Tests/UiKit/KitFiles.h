// Copies a host file (one of the kit's skins or images) to a path in the
// current machine's file system, through VN::File as the framework writes.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Utilities/Storage/File.h"

namespace VN::Testing {

inline void CopyIntoMachine(const std::string &hostFile, const char16_t *path) {
  std::ifstream in(hostFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty()) << hostFile;
  VN::File file(StringT<WCHAR, char>(path), StringT<WCHAR, char>(), VN::File::kCreate | VN::File::kReadWrite);
  ASSERT_EQ(file.Write(bytes.data(), static_cast<DWORD>(bytes.size()), 0), static_cast<LONG>(bytes.size()));
}

}  // namespace VN::Testing
