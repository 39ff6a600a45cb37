// The MFC profile in an .ini file (a program without a registry key): binary
// values as MFC stores them there, two letters 'A'..'P' a byte, the low
// nibble first, and strings read whole whatever their length.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace mfc {

std::u16string EncodeIniBinary(const BYTE *data, UINT bytes);
// False for an empty text, an odd length or a letter outside 'A'..'P'.
bool DecodeIniBinary(const std::u16string &text, std::vector<BYTE> *data);
std::u16string GetPrivateProfileText(LPCWSTR section, LPCWSTR entry, LPCWSTR fileName);

}  // namespace mfc
