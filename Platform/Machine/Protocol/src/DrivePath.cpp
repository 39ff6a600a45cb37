#include <machine/DrivePath.h>

#include <machine/Text.h>

namespace machine {

std::string HostPathOf(const std::string &systemRoot, const std::u16string &windowsPath) {
  if (windowsPath.size() < 3 || (windowsPath[0] != u'C' && windowsPath[0] != u'c') || windowsPath[1] != u':' ||
      windowsPath[2] != u'\\')
    return {};
  std::string tail = ToUtf8(windowsPath.substr(3));
  for (char &c : tail)
    if (c == '\\') c = '/';
  if (tail.find("..") != std::string::npos) return {};
  return systemRoot + "/drive_c/" + tail;
}

}  // namespace machine
