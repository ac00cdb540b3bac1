#pragma once

#include <QChar>

namespace platform {

// Windows-1252, the code page of the part programs the editor reads and
// writes. Every byte has a character, so any file loads and saves unchanged:
// the five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) stand for the C1 control characters of the same value.

// The character of a byte.
QChar Cp1252ToUnicode(unsigned char byte);

// The byte of a character; -1 when the code page has none for it.
int UnicodeToCp1252(QChar c);

} // namespace platform
