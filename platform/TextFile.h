#pragma once

#include <QString>

namespace platform {

// How the lines of a text file end.
enum class LineBreak { CrLf, Lf };

// A text file as the editor holds it. Lines are separated by
// QChar::ParagraphSeparator, as the text control keeps them. A file's line
// break is the one most of its lines end with (CR LF when it has none, as
// for a new text); a CR or LF byte that is not part of that line break is
// kept as its control picture (U+240D, U+240A), so it shows and comes back
// as the same byte.
struct TPlainText {
    QString Text;
    LineBreak Break = LineBreak::CrLf;
};

// Reads a Windows-1252 text file. Throws Error("Impossible d'ouvrir le
// fichier <path>") when it cannot be opened or read.
TPlainText LoadPlainText(const QString& path);

// Writes text (lines separated by QChar::ParagraphSeparator or
// QChar::LineSeparator) to path in Windows-1252 with the given line break,
// creating or replacing the file. The file is replaced only once the whole
// text is written, so a failure leaves an existing file as it was. Throws
// Error("Impossible de créer le fichier <path>"), with the reason on a second
// line when a character has no byte in the code page.
void SavePlainText(const QString& path, const QString& text, LineBreak lineBreak);

// The bytes of a file's content and back, as the two operations above
// convert them.
TPlainText DecodePlainText(const QByteArray& bytes);
// Returns false, with the index of the first character that has no byte in
// the code page in badIndex, when the text cannot be written.
bool EncodePlainText(const QString& text, LineBreak lineBreak, QByteArray& bytes,
                     qsizetype& badIndex);

} // namespace platform
