#include "platform/TextFile.h"

#include "platform/Cp1252.h"
#include "platform/File.h"
#include "platform/WriteAll.h"

#include <QSaveFile>
#include <cstring>

namespace platform {

namespace {

constexpr QChar StrayCr(0x240D);
constexpr QChar StrayLf(0x240A);

TTextFileError cannotOpen(const QString& path) {
    return {.Why = TTextFileError::Reason::CannotOpen, .Path = path};
}

QString decodeLine(const char* bytes, qsizetype count) {
    QString line(count, Qt::Uninitialized);
    QChar* out = line.data();
    for (qsizetype i = 0; i < count; ++i) {
        const char c = bytes[i];
        out[i] = c == '\r' ? StrayCr : Cp1252ToUnicode(static_cast<unsigned char>(c));
    }
    return line;
}

// The lines of a CR LF file, cut at every LF: the CR of each pair goes; a lone LF (the lines
// that loneLfEnds names) joins its line to the next and stays there as its picture.
void dropCrLfBreaks(std::vector<QString>& lines, const std::vector<size_t>& loneLfEnds) {
    for (size_t l = 0; l + 1 < lines.size(); ++l)
        if (lines[l].endsWith(StrayCr))
            lines[l].chop(1);
    if (loneLfEnds.empty())
        return;
    std::vector<QString> joined;
    joined.reserve(lines.size() - loneLfEnds.size());
    auto lone = loneLfEnds.begin();
    for (size_t l = 0; l < lines.size(); ++l) {
        if (lone != loneLfEnds.begin() && *(lone - 1) == l - 1)
            joined.back() += lines[l];
        else
            joined.push_back(std::move(lines[l]));
        if (lone != loneLfEnds.end() && *lone == l) {
            joined.back() += StrayLf;
            ++lone;
        }
    }
    lines = std::move(joined);
}

} // namespace

TTextFileResult LoadPlainText(const QString& path, TPlainText& text) {
    TFileHandle file;
    if (!file.openRead(path))
        return cannotOpen(path);

    // The file is read a piece at a time and cut at every LF, each line
    // converted into a string of its own length, so a large program is held
    // once, as its lines, and never as a second whole copy. Which line break
    // the file uses is only known at the end; the lines are then put right.
    constexpr qsizetype Piece = 1 << 20;
    QByteArray piece(Piece, Qt::Uninitialized);
    QByteArray unfinished;
    TPlainText result;
    std::vector<QString>& lines = result.Lines;
    std::vector<size_t> loneLfEnds; // lines that ended with an LF alone
    qsizetype crlf = 0;
    for (;;) {
        const int64_t n = file.read(piece.data(), Piece);
        if (n < 0)
            return cannotOpen(path);
        if (n == 0)
            break;
        const char* b = piece.constData();
        qsizetype start = 0;
        for (const char* lf; (lf = static_cast<const char*>(memchr(b + start, '\n', n - start)));) {
            const qsizetype end = lf - b;
            if (unfinished.isEmpty()) {
                lines.push_back(decodeLine(b + start, end - start));
            } else {
                unfinished.append(b + start, end - start);
                lines.push_back(decodeLine(unfinished.constData(), unfinished.size()));
                unfinished.clear();
            }
            if (lines.back().endsWith(StrayCr))
                ++crlf;
            else
                loneLfEnds.push_back(lines.size() - 1);
            start = end + 1;
        }
        unfinished.append(b + start, n - start);
    }
    file.close();
    lines.push_back(decodeLine(unfinished.constData(), unfinished.size()));

    result.Break = qsizetype(loneLfEnds.size()) > crlf ? LineBreak::Lf : LineBreak::CrLf;
    // In an LF file, a CR before an LF stays in its line as its picture.
    if (result.Break == LineBreak::CrLf)
        dropCrLfBreaks(lines, loneLfEnds);
    text = std::move(result);
    return std::nullopt;
}

TTextFileResult SavePlainText(const QString& path, const std::vector<QString>& lines,
                              LineBreak lineBreak) {
    // The program goes out a piece at a time, so saving a large one needs no
    // second copy of it in memory.
    constexpr qsizetype Piece = 1 << 20;
    // Checked before anything is written, so a text that cannot be saved
    // costs no temporary file.
    for (size_t l = 0; l < lines.size(); ++l) {
        const QString& line = lines[l];
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c != StrayCr && c != StrayLf && UnicodeToCp1252(c) < 0)
                return TTextFileError{.Why = TTextFileError::Reason::NotInCodePage,
                                      .Path = path,
                                      .Line = qsizetype(l) + 1,
                                      .Column = i + 1,
                                      .Character = line.mid(i, c.isHighSurrogate() ? 2 : 1)};
        }
    }
    const QByteArray lineEnd = lineBreak == LineBreak::CrLf ? "\r\n" : "\n";
    // Never written in place (QSaveFile's direct write fallback stays off): in a folder that
    // cannot take the temporary file, or on a disk that fills up, the save fails and the file
    // on disk stays whole.
    QSaveFile file(path);
    const auto failed = [&] {
        return TTextFileError{.Why = TTextFileError::Reason::CannotCreate,
                              .Path = path,
                              .Detail = file.errorString()};
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed();
    QByteArray piece;
    piece.reserve(Piece + 4096);
    const auto writePiece = [&] {
        const bool written = WriteAll(file, piece);
        piece.clear();
        return written;
    };
    for (size_t l = 0; l < lines.size(); ++l) {
        if (l > 0)
            piece += lineEnd;
        const QString& line = lines[l];
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            piece += static_cast<char>(c == StrayCr   ? '\r'
                                       : c == StrayLf ? '\n'
                                                      : UnicodeToCp1252(c));
        }
        if (piece.size() >= Piece && !writePiece())
            return failed(); // the temporary file goes with file
    }
    if (!writePiece() || !file.commit())
        return failed();
    return std::nullopt;
}

} // namespace platform
