// Shell folders of the machine by CSIDL number.
#include <shlobj.h>

#include <string>

extern "C" HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (path == nullptr) return E_INVALIDARG;
  std::u16string folder;
  switch (csidl & 0xFF) {  // without the CSIDL_FLAG_ bits
    case CSIDL_FONTS: folder = u"C:\\Windows\\Fonts"; break;
    default: return E_INVALIDARG;
  }
  folder.copy(path, folder.size());
  path[folder.size()] = 0;
  return S_OK;
}
