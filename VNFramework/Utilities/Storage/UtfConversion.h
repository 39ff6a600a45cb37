// UTF-16 <-> UTF-8 conversion by the encoding forms of the Unicode Standard.
// Both cursors advance as characters convert; on a failure they stay before
// the character that failed.
#pragma once

#include <windows.h>

namespace VN {

enum ConversionResult {
  conversionOK = 0,
  sourceExhausted = 1,  // the source ends inside a character
  targetExhausted = 2,
  sourceIllegal = 3,
};

enum ConversionFlags {
  strictConversion,
  // Unpaired surrogates are encoded as themselves; values UTF-16 cannot hold become U+FFFD.
  lenientConversion,
};

ConversionResult ConvertUtf16ToUtf8(const WCHAR **sourceStart, const WCHAR *sourceEnd, char **targetStart,
                                    char *targetEnd, ConversionFlags flags);
ConversionResult ConvertUtf8ToUtf16(const char **sourceStart, const char *sourceEnd, WCHAR **targetStart,
                                    WCHAR *targetEnd, ConversionFlags flags);

// Whether the `length` bytes at `source` form one legal sequence.
bool IsLegalUtf8(const char *source, int length);
// Whether the one sequence that starts at `start` is complete before `end` and legal.
bool IsLegalUtf8Sequence(const char *start, const char *end);

}  // namespace VN
