// A fresh folder for one test's or benchmark's machine or files, made by
// mkdtemp under $TMPDIR (/tmp when it is unset or empty). A machine's root
// holds the daemon's socket, whose path must fit a socket address: keep
// TMPDIR short.
#pragma once

#include <stdlib.h>

#include <string>

namespace machine {

// The folder's path, or an empty string when it could not be made.
inline std::string MakeTempFolder(const char *prefix) {
  const char *base = getenv("TMPDIR");
  std::string pattern = base && *base ? base : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += '/';
  pattern += prefix;
  pattern += "XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace machine
