/*
 * Finds the characters a terminal would act on and rewrites them as visible hex escapes.
 */
#include "journal/Printable.h"

#include <algorithm>

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

QString Printable(const QString& text) {
    // Testing single UTF-16 units is enough: the ranges in IsControl() lie below U+10000 and hold
    // no surrogate, so a pair passes through whole.
    const auto control = [](QChar c) { return IsControl(c.unicode()); };
    if (std::none_of(text.cbegin(), text.cend(), control))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!IsControl(u))
            shown += c;
        else if (u < 0x80)
            shown += QString("\\x%1").arg(u, 2, 16, QChar('0'));
        else
            shown += QString("\\u%1").arg(u, 4, 16, QChar('0'));
    }
    return shown;
}
