/*
 * Builds the message text of the framework's exceptions and reads it back through their standard
 * base.
 */
#include "ObjectBase/Exception.h"

#include <cstdio>

namespace VN {

const char *ExceptionBase::What() const {
  const auto *standard = dynamic_cast<const std::exception *>(this);
  // A cross cast: Exception<T> derives from both bases, so the std::exception part is found; an
  // ExceptionBase without one gives an empty text.
  return standard ? standard->what() : "";
}

std::string ResultCodeText(HRESULT code) {
  char text[32];
  // The cast to unsigned prints E_FAIL as 80004005; the prefix plus at most eight digits fits in
  // the buffer.
  std::snprintf(text, sizeof text, "VNRESULT = %X", static_cast<unsigned>(code));
  return text;
}

std::string ExceptionMessage(const char *kind, const std::string &detail, const std::string &function, const char *file,
                             int line) {
  std::string message = kind;
  if (!detail.empty()) message += " : " + detail;
  message += " : " + function + " : " + file + " : Line " + std::to_string(line);
  return message;
}

void ThrowFailedResult(HRESULT code, const std::string &function, const char *file, int line) {
  ThrowException<FailedResultException>(ResultCodeText(code), function, file, line);
}

}  // namespace VN
