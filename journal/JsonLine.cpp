#include "journal/JsonLine.h"

#include "journal/Printable.h"

#include <cmath>
#include <ctime>

namespace {

// The control a UTF-8 sequence of two or three bytes at i is (IsControl():
// the C1 controls and the bidirectional marks), or 0.
char32_t ControlAt(const QByteArray& utf8, qsizetype i) {
    const auto at = [&](qsizetype k) {
        return k < utf8.size() ? static_cast<unsigned char>(utf8[k]) : 0u;
    };
    char32_t c = 0;
    if ((at(i) & 0xe0) == 0xc0)
        c = ((at(i) & 0x1f) << 6) | (at(i + 1) & 0x3f);
    else if ((at(i) & 0xf0) == 0xe0)
        c = ((at(i) & 0x0f) << 12) | ((at(i + 1) & 0x3f) << 6) | (at(i + 2) & 0x3f);
    return c >= 0x80 && IsControl(c) ? c : 0;
}

// A JSON string of UTF-8: the quote, the backslash and the control
// characters escaped, everything else as it is. DEL, the C1 controls and the
// bidirectional marks are escaped too (\u009b): the same string to a
// parser, and nothing a terminal acts on when a person reads the lines.
void appendString(QByteArray& out, const QString& value) {
    static const char hex[] = "0123456789abcdef";
    const auto escape = [&](char32_t c) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(c >> shift) & 0xf];
    };
    out += '"';
    const QByteArray utf8 = value.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x7f) {
            if (const char32_t control = byte == 0x7f ? 0x7f : ControlAt(utf8, i)) {
                escape(control);
                i += control < 0x80 ? 0 : control < 0x800 ? 1 : 2;
            } else {
                out += c;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                escape(byte);
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace

void TJsonLine::key(const char* name) {
    Fields += Fields.isEmpty() ? "\"" : ",\"";
    Fields += name;
    Fields += "\":";
}

TJsonLine& TJsonLine::text(const char* name, const QString& value) {
    key(name);
    appendString(Fields, value);
    return *this;
}

TJsonLine& TJsonLine::number(const char* name, qint64 value) {
    key(name);
    Fields += QByteArray::number(value);
    return *this;
}

TJsonLine& TJsonLine::real(const char* name, double value) {
    if (!std::isfinite(value))
        return null(name);
    key(name);
    // To a tenth: a rate in bytes a second wants no more.
    Fields += QByteArray::number(std::round(value * 10) / 10, 'g', 15);
    return *this;
}

TJsonLine& TJsonLine::null(const char* name) {
    key(name);
    Fields += "null";
    return *this;
}

TJsonLine& TJsonLine::time(const char* name, const QDateTime& value) {
    const time_t seconds = value.isValid() ? time_t(value.toSecsSinceEpoch()) : 0;
    tm utc{};
    char text[32];
    if (!value.isValid() || !gmtime_r(&seconds, &utc) ||
        !std::strftime(text, sizeof text, "\"%Y-%m-%dT%H:%M:%SZ\"", &utc))
        return null(name);
    key(name);
    Fields += text;
    return *this;
}

TJsonLine& TJsonLine::object(const char* name, const TJsonLine& value) {
    key(name);
    Fields += value.line();
    return *this;
}

TJsonLine& TJsonLine::array(const char* name, const QList<TJsonLine>& values) {
    key(name);
    Fields += '[';
    for (const TJsonLine& value : values) {
        if (Fields.back() != '[')
            Fields += ',';
        Fields += value.line();
    }
    Fields += ']';
    return *this;
}

QByteArray TJsonLine::line() const {
    return '{' + Fields + '}';
}
