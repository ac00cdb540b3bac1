#include "platform/TextFile.h"

#include "platform/Cp1252.h"
#include "platform/File.h"
#include "platform/Messages.h"

#include <QSaveFile>

namespace platform {

namespace {

constexpr QChar StrayCr(0x240D);
constexpr QChar StrayLf(0x240A);

QString cannotOpen(const QString& path) {
    return QString("Impossible d'ouvrir le fichier %1").arg(path);
}

QString cannotCreate(const QString& path) {
    return QString("Impossible de créer le fichier %1").arg(path);
}

} // namespace

TPlainText DecodePlainText(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    const char* b = bytes.constData();

    qsizetype crlf = 0;
    qsizetype lf = 0;
    for (qsizetype i = 0; i < n; ++i)
        if (b[i] == '\n')
            ++(i > 0 && b[i - 1] == '\r' ? crlf : lf);

    TPlainText result;
    result.Break = lf > crlf ? LineBreak::Lf : LineBreak::CrLf;
    const bool crlfBreaks = result.Break == LineBreak::CrLf;

    QString& text = result.Text;
    text.resize(n);
    QChar* out = text.data();
    qsizetype o = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = b[i];
        if (c == '\r') {
            if (crlfBreaks && i + 1 < n && b[i + 1] == '\n') {
                out[o++] = QChar::ParagraphSeparator;
                ++i;
            } else {
                out[o++] = StrayCr;
            }
        } else if (c == '\n') {
            // A CR LF pair was taken whole above, so this LF stands alone.
            out[o++] = crlfBreaks ? StrayLf : QChar(QChar::ParagraphSeparator);
        } else {
            out[o++] = Cp1252ToUnicode(static_cast<unsigned char>(c));
        }
    }
    text.resize(o);
    return result;
}

bool EncodePlainText(const QString& text, LineBreak lineBreak, QByteArray& bytes,
                     qsizetype& badIndex) {
    const QByteArray lineEnd = lineBreak == LineBreak::CrLf ? "\r\n" : "\n";
    bytes.clear();
    bytes.reserve(text.size() + text.size() / 16);
    const QChar* in = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = in[i];
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            bytes.append(lineEnd);
        } else if (c == StrayCr) {
            bytes.append('\r');
        } else if (c == StrayLf) {
            bytes.append('\n');
        } else {
            const int byte = UnicodeToCp1252(c);
            if (byte < 0) {
                badIndex = i;
                return false;
            }
            bytes.append(static_cast<char>(byte));
        }
    }
    return true;
}

TPlainText LoadPlainText(const QString& path) {
    TFileHandle file;
    if (!file.openRead(path))
        throw Error(cannotOpen(path));
    // Files under /proc and the like report no size: read on to the end.
    QByteArray bytes;
    bytes.resize(qMax<int64_t>(file.size(), 0) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const int64_t n = file.read(bytes.data() + filled, bytes.size() - filled);
        if (n < 0)
            throw Error(cannotOpen(path));
        if (n == 0)
            break;
        filled += n;
    }
    file.close();
    bytes.resize(filled);
    return DecodePlainText(bytes);
}

void SavePlainText(const QString& path, const QString& text, LineBreak lineBreak) {
    QByteArray bytes;
    qsizetype bad = 0;
    if (!EncodePlainText(text, lineBreak, bytes, bad)) {
        const qsizetype lineStart = text.lastIndexOf(QChar::ParagraphSeparator, bad) + 1;
        const qsizetype line = text.left(lineStart).count(QChar::ParagraphSeparator) + 1;
        throw Error(cannotCreate(path) +
                    QString("\nLigne %1, colonne %2 : le caractère « %3 » n'existe pas en "
                            "Windows-1252 ; rien n'a été écrit.")
                        .arg(line)
                        .arg(bad - lineStart + 1)
                        .arg(text.mid(bad, text.at(bad).isHighSurrogate() ? 2 : 1)));
    }
    QSaveFile file(path);
    // A folder where no temporary file can be made still lets the file be
    // written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(cannotCreate(path));
}

} // namespace platform
