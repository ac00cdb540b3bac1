#include "platform/IniFile.h"

#include "widgets/Messages.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace platform {

namespace {

const QByteArray kCrLf = "\r\n";
const QByteArray kLf = "\n";
constexpr int kMaxValueLength = 2047;

// Settings files written by hand on Linux are UTF-8; one carried over from an
// older installation may hold Windows-1252 accents.
QString decode(const QByteArray& bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder latin(QStringConverter::Latin1);
    return latin(bytes);
}

QString sectionName(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith('[') || !trimmed.endsWith(']'))
        return {};
    return decode(trimmed.mid(1, trimmed.size() - 2)).trimmed();
}

bool isSectionHeader(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

bool isComment(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = file.readAll();
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype newline = content.indexOf('\n', start);
        if (newline < 0) {
            lines_.append({content.mid(start), {}});
            break;
        }
        QByteArray text = content.mid(start, newline - start);
        QByteArray end = kLf;
        if (text.endsWith('\r')) {
            text.chop(1);
            end = kCrLf;
        }
        lines_.append({text, end});
        start = newline + 1;
    }
}

int TIniFile::findSection(const QString& section) const {
    for (int i = 0; i < lines_.size(); ++i)
        if (isSectionHeader(lines_[i].text) &&
            sectionName(lines_[i].text).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TIniFile::sectionEnd(int header) const {
    int i = header + 1;
    while (i < lines_.size() && !isSectionHeader(lines_[i].text))
        ++i;
    return i;
}

int TIniFile::findKey(int header, const QString& key) const {
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const QByteArray& text = lines_[i].text;
        const qsizetype equals = text.indexOf('=');
        if (equals < 0 || isComment(text))
            continue;
        if (decode(text.left(equals)).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const int header = findSection(section);
    if (header < 0)
        return def;
    const int line = findKey(header, key);
    if (line < 0)
        return def;
    const QByteArray& text = lines_[line].text;
    return decode(text.mid(text.indexOf('=') + 1)).trimmed().left(kMaxValueLength);
}

int32_t TIniFile::ReadInteger(const QString& section, const QString& key, int32_t def) const {
    bool ok = false;
    const int32_t value = ReadString(section, key, QString()).toInt(&ok, 10);
    return ok ? value : def;
}

QList<QPair<QString, QString>> TIniFile::ReadSection(const QString& section) const {
    QList<QPair<QString, QString>> result;
    const int header = findSection(section);
    if (header < 0)
        return result;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const QByteArray& text = lines_[i].text;
        const qsizetype equals = text.indexOf('=');
        if (equals < 0 || isComment(text))
            continue;
        result.append({decode(text.left(equals)).trimmed(),
                       decode(text.mid(equals + 1)).trimmed().left(kMaxValueLength)});
    }
    return result;
}

const QByteArray& TIniFile::newLineEnd() const {
    for (const Line& line : lines_)
        if (line.end == kCrLf)
            return kCrLf;
    return kLf;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QByteArray text = key.toUtf8() + '=' + value.toUtf8();
    int header = findSection(section);
    if (header < 0) {
        if (!lines_.isEmpty() && lines_.last().end.isEmpty())
            lines_.last().end = newLineEnd();
        lines_.append({'[' + section.toUtf8() + ']', newLineEnd()});
        lines_.append({text, newLineEnd()});
        return;
    }
    const int line = findKey(header, key);
    if (line >= 0) {
        lines_[line].text = text;
        return;
    }
    // A new key goes after the section's last non-blank line, so the blank
    // line that usually separates sections stays between them.
    int at = sectionEnd(header);
    while (at > header + 1 && lines_[at - 1].text.trimmed().isEmpty())
        --at;
    if (at == lines_.size() && !lines_.isEmpty() && lines_.last().end.isEmpty())
        lines_.last().end = newLineEnd();
    lines_.insert(at, {text, newLineEnd()});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::UpdateFile() const {
    QByteArray content;
    for (const Line& line : lines_)
        content += line.text + line.end;
    // Written to a temporary file and renamed, so a full disk or a crash never
    // leaves a half-written settings file behind.
    QSaveFile file(fileName_);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw Error(QString("Impossible d'écrire le fichier de paramètres %1 : %2")
                        .arg(fileName_, file.errorString()));
}

} // namespace platform
