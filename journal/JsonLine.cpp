#include "journal/JsonLine.h"

#include <cmath>
#include <ctime>

namespace {

// A JSON string of UTF-8: the quote, the backslash and the control
// characters escaped, everything else as it is.
void appendString(QByteArray& out, const QString& value) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : value.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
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
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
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

QByteArray TJsonLine::line() const {
    return '{' + Fields + '}';
}
