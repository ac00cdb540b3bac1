#include "platform/IniFile.h"

#include "platform/WriteAll.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>
#include <optional>

namespace platform {

namespace {

constexpr int kMaxValueLength = 2047;
const QByteArray kUtf8Bom = "\xEF\xBB\xBF";
const QByteArray kUtf16LeBom = "\xFF\xFE";
const QByteArray kUtf16BeBom = "\xFE\xFF";

// Settings files written by hand on Linux are UTF-8; one carried over from an
// older installation may hold Windows-1252 accents.
QString decode(QByteArrayView bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes); // the usual case, and the same text
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder latin(QStringConverter::Latin1);
    return latin(bytes);
}

// A character that may not go into a line as it is: a line end would start a
// key or a section of its own, and other control characters are invisible
// to whoever edits the file. Escaped as \xHH, a form hand-written values
// hardly hold (a Windows path keeps its backslashes); a byte that is not
// text (a lone surrogate from a file name) is escaped the same way.
std::optional<int> escapedByte(QStringView text, qsizetype at) {
    const char16_t u = text[at].unicode();
    if (u < 0x20 || u == 0x7F)
        return u;
    if (u >= 0xDC80 && u <= 0xDCFF && !(at > 0 && text[at - 1].isHighSurrogate()))
        return u - 0xDC00;
    return std::nullopt;
}

// The byte an escape at text[at] stands for, or -1 when none starts there.
int escapeAt(QStringView text, qsizetype at) {
    const auto hex = [&](qsizetype i) {
        const int c = text[i].unicode(), lower = c | 0x20;
        if (c >= '0' && c <= '9')
            return c - '0';
        return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
    };
    if (at + 3 >= text.size() || text[at] != '\\' || text[at + 1] != 'x' || hex(at + 2) < 0 ||
        hex(at + 3) < 0)
        return -1;
    const int byte = hex(at + 2) * 16 + hex(at + 3);
    return byte < 0x20 || byte == 0x7F || byte == '\\' || byte >= 0x80 ? byte : -1;
}

QByteArray escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        // A backslash that would read as an escape is escaped itself.
        if (const auto byte = escapedByte(text, at))
            out += QString::asprintf("\\x%02X", *byte);
        else if (escapeAt(text, at) >= 0)
            out += "\\x5C";
        else
            out += text[at];
    }
    return out.toUtf8();
}

QString unescaped(QString text) {
    for (qsizetype at = text.indexOf('\\'); at >= 0 && at < text.size();
         at = text.indexOf('\\', at + 1)) {
        const int byte = escapeAt(text, at);
        if (byte >= 0)
            text.replace(at, 4, QChar(byte >= 0x80 ? 0xDC00 + byte : byte));
    }
    return text;
}

bool isSectionHeader(QByteArrayView trimmed) {
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

QString sectionName(QByteArrayView trimmed) {
    return unescaped(decode(trimmed.sliced(1, trimmed.size() - 2)).trimmed());
}

bool isComment(QByteArrayView trimmed) {
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// The name of a key line (text holds an '=' at equals), as the file spells it.
QString keyName(QByteArrayView text, qsizetype equals) {
    return unescaped(decode(text.first(equals)).trimmed());
}

QString keyValue(QByteArrayView text) {
    return unescaped(decode(text.sliced(text.indexOf('=') + 1)).trimmed()).left(kMaxValueLength);
}

// A section or key name as the indexes hold it.
QString folded(QString name) {
    return std::move(name).toCaseFolded();
}

// Splits content into lines: calls line(begin, textEnd, lineEnd) for each, with
// [begin, textEnd) its text and [textEnd, lineEnd) its CR LF, LF or nothing.
template <typename Fn>
void forEachLine(const QByteArray& content, qsizetype from, qsizetype to, Fn line) {
    for (qsizetype begin = from; begin < to;) {
        const char* newline =
            static_cast<const char*>(memchr(content.constData() + begin, '\n', to - begin));
        const qsizetype lineEnd = newline ? newline - content.constData() + 1 : to;
        qsizetype textEnd = newline ? lineEnd - 1 : to;
        if (newline && textEnd > begin && content.at(textEnd - 1) == '\r')
            --textEnd;
        line(begin, textEnd, lineEnd);
        begin = lineEnd;
    }
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {
    lineEnd_ = "\n";
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Read no further than the limit: a file of 50 MB or a device costs
    // no more than a settings file to turn down.
    QByteArray bytes = file.read(MaxSize + 1);
    file.close();
    if (bytes.size() > MaxSize) {
        tooLarge_ = true;
        return;
    }

    if (bytes.startsWith(kUtf8Bom)) {
        encoding_ = Encoding::Utf8Bom;
        content_ = bytes.sliced(kUtf8Bom.size());
    } else if (bytes.startsWith(kUtf16LeBom) || bytes.startsWith(kUtf16BeBom)) {
        // Held as UTF-8 so one parser serves; written back as UTF-16. A
        // second mark after the first is text, and is kept.
        encoding_ = bytes.startsWith(kUtf16LeBom) ? Encoding::Utf16Le : Encoding::Utf16Be;
        QStringDecoder utf16(encoding_ == Encoding::Utf16Le ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE,
                             QStringConverter::Flag::ConvertInitialBom);
        content_ = QString(utf16(QByteArrayView(bytes).sliced(2))).toUtf8();
    } else {
        content_ = std::move(bytes);
    }
    if (content_.contains("\r\n"))
        lineEnd_ = "\r\n";

    // One pass: the first section of each name, where its lines end and where
    // a new key goes, and the first line of each of its keys. A later section
    // of the same name is kept as it is and never read, as before.
    qsizetype current = -1;
    forEachLine(content_, 0, content_.size(),
                [&](qsizetype begin, qsizetype textEnd, qsizetype lineEnd) {
                    const QByteArrayView text(content_.constData() + begin, textEnd - begin);
                    const QByteArrayView trimmed = text.trimmed();
                    if (isSectionHeader(trimmed)) {
                        if (current >= 0)
                            sections_[current].bodyEnd = begin;
                        current = -1;
                        const QString name = folded(sectionName(trimmed));
                        if (sectionIndex_.contains(name))
                            return;
                        current = qsizetype(sections_.size());
                        sectionIndex_.insert(name, current);
                        Section& section = sections_.emplace_back();
                        section.bodyBegin = lineEnd;
                        section.insertAt = lineEnd;
                        return;
                    }
                    if (current < 0 || trimmed.isEmpty())
                        return;
                    sections_[current].insertAt = lineEnd;
                    const qsizetype equals = text.indexOf('=');
                    if (equals < 0 || isComment(trimmed))
                        return;
                    KeyId id{current, folded(keyName(text, equals))};
                    if (!keys_.contains(id))
                        keys_.insert(std::move(id), Key{begin, textEnd, {}, false});
                });
    if (current >= 0)
        sections_[current].bodyEnd = content_.size();
}

qsizetype TIniFile::findSection(const QString& section) const {
    return sectionIndex_.value(folded(section), -1);
}

QByteArrayView TIniFile::lineText(const Key& key) const {
    if (key.isWritten)
        return key.written;
    return QByteArrayView(content_.constData() + key.begin, key.end - key.begin);
}

const TIniFile::Key* TIniFile::findKey(const QString& section, const QString& key) const {
    const qsizetype found = findSection(section);
    if (found < 0)
        return nullptr;
    const auto line = keys_.constFind({found, folded(key)});
    return line == keys_.cend() ? nullptr : &*line;
}

void TIniFile::SetDefaults(TIniFile under) {
    defaults_ = std::make_shared<const TIniFile>(std::move(under));
}

std::optional<QString> TIniFile::value(const QString& section, const QString& key) const {
    if (const Key* line = findKey(section, key))
        return keyValue(lineText(*line));
    return defaults_ ? defaults_->value(section, key) : std::nullopt;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    return value(section, key).value_or(def);
}

int32_t TIniFile::ReadInteger(const QString& section, const QString& key, int32_t def) const {
    bool ok = false;
    const int32_t value = ReadString(section, key, QString()).toInt(&ok, 10);
    return ok ? value : def;
}

QList<QPair<QString, QString>> TIniFile::ReadSection(const QString& section) const {
    QList<QPair<QString, QString>> result;
    if (const qsizetype found = findSection(section); found >= 0) {
        // Every key line, also a name that comes twice; the first of each
        // name as it was last written.
        const Section& lines = sections_[found];
        forEachLine(content_, lines.bodyBegin, lines.bodyEnd,
                    [&](qsizetype begin, qsizetype textEnd, qsizetype) {
                        QByteArrayView text(content_.constData() + begin, textEnd - begin);
                        const qsizetype equals = text.indexOf('=');
                        if (equals < 0 || isComment(text.trimmed()))
                            return;
                        const Key& first = *keys_.constFind({found, folded(keyName(text, equals))});
                        if (first.begin == begin)
                            text = lineText(first);
                        result.append({keyName(text, text.indexOf('=')), keyValue(text)});
                    });
        for (const QString& added : lines.addedKeys) {
            const QByteArrayView text = lineText(*keys_.constFind({found, added}));
            result.append({keyName(text, text.indexOf('=')), keyValue(text)});
        }
    }
    // Then the keys under that this file does not have.
    if (defaults_) {
        for (const auto& [key, value] : defaults_->ReadSection(section))
            if (!findKey(section, key))
                result.append({key, value});
    }
    return result;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QByteArray text = escaped(key) + '=' + escaped(value);
    // What the file under says already, and this file never said, stays
    // unsaid here: compared as it would read back.
    if (defaults_ && !findKey(section, key) && defaults_->value(section, key) == keyValue(text))
        return;
    qsizetype found = findSection(section);
    if (found < 0) {
        // Added at the end of the file.
        found = qsizetype(sections_.size());
        sectionIndex_.insert(folded(section), found);
        sections_.emplace_back().header = '[' + escaped(section) + ']';
    }
    const QString name = folded(keyName(text, text.indexOf('=')));
    Key& line = keys_[{found, name}];
    if (!line.isWritten && line.begin < 0)
        sections_[found].addedKeys.push_back(name); // after the section's last non-blank line
    line.written = text;
    line.isWritten = true;
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
    WriteString(section, key, QString::number(value));
}

TResult TIniFile::UpdateFile() const {
    if (tooLarge_)
        return TResult::Failed(QString());

    // What changes, in file order: key lines replaced, new keys inserted.
    struct Edit {
        qsizetype begin;
        qsizetype end; // == begin for an insertion
        QByteArray text;
    };
    const auto addedLines = [&](qsizetype index) {
        QByteArray lines;
        for (const QString& name : sections_[index].addedKeys)
            lines += keys_.constFind({index, name})->written + lineEnd_;
        return lines;
    };
    std::vector<Edit> edits;
    for (const Key& key : keys_)
        if (key.isWritten && key.begin >= 0)
            edits.push_back({key.begin, key.end, key.written});
    for (qsizetype index = 0; index < qsizetype(sections_.size()); ++index)
        if (const qsizetype at = sections_[index].insertAt; at >= 0)
            if (const QByteArray lines = addedLines(index); !lines.isEmpty())
                edits.push_back({at, at, lines});
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin < b.begin; });

    QByteArray content;
    content.reserve(content_.size() + 4096);
    // A line added after a last line without a line end gives it one.
    const auto endLastLine = [&] {
        if (!content.isEmpty() && !content.endsWith('\n'))
            content += lineEnd_;
    };
    qsizetype at = 0;
    for (const Edit& edit : edits) {
        content += QByteArrayView(content_).sliced(at, edit.begin - at);
        if (edit.begin == edit.end)
            endLastLine();
        content += edit.text;
        at = edit.end;
    }
    content += QByteArrayView(content_).sliced(at);
    for (qsizetype index = 0; index < qsizetype(sections_.size()); ++index) {
        if (sections_[index].insertAt >= 0)
            continue; // one of the file's own
        endLastLine();
        content += sections_[index].header + lineEnd_ + addedLines(index);
    }

    switch (encoding_) {
    case Encoding::Bytes:
        break;
    case Encoding::Utf8Bom:
        content.prepend(kUtf8Bom);
        break;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        QStringEncoder utf16(encoding_ == Encoding::Utf16Le ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE);
        const QString text = utf8(content);
        const QByteArray encoded = utf16(text);
        content = (encoding_ == Encoding::Utf16Le ? kUtf16LeBom : kUtf16BeBom) + encoded;
        break;
    }
    }

    // Written to a temporary file and renamed, never in place (QSaveFile's
    // direct write fallback stays off): a folder that cannot take the
    // temporary file, a full disk or a crash never leaves a half-written
    // settings file behind.
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !WriteAll(file, content) ||
        !file.commit())
        return TResult::Failed(file.errorString());
    return TResult::Done();
}

} // namespace platform
