// Where a device interface keeps its parameters (the key a driver opens with
// IoOpenDeviceInterfaceRegistryKey and writes "FriendlyName" into), named
// from the interface's kernel link (\??\...) or user-mode path (\\?\... or
// \\.\...): below HKEY_LOCAL_MACHINE,
// System\CurrentControlSet\Control\DeviceClasses\{category}\##?#<instance>#{category}\#<reference>\Device Parameters.
// Header-only: the kernel and programs both name it.
#pragma once

#include <string>

namespace platform {

// Empty when the text names no interface.
inline std::u16string DeviceInterfaceKeyPath(const std::u16string &link) {
  // \??\, \\?\ and \\.\ all start the name at the fourth character.
  if (link.size() < 4 + 38 + 1) return {};
  std::u16string name = link.substr(4);
  size_t slash = name.find(u'\\');
  std::u16string head = name.substr(0, slash);
  std::u16string reference = slash == std::u16string::npos ? u"" : name.substr(slash + 1);
  if (head.size() < 39 || head[head.size() - 39] != u'#' || head.back() != u'}') return {};
  std::u16string category = head.substr(head.size() - 38);
  return u"System\\CurrentControlSet\\Control\\DeviceClasses\\" + category + u"\\##?#" + head + u"\\#" + reference +
         u"\\Device Parameters";
}

}  // namespace platform
