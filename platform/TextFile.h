#pragma once

#include <QString>
#include <vector>

namespace platform {

// How the lines of a text file end.
enum class LineBreak { CrLf, Lf };

// A text file as the editor holds it: its lines. A file's line break is the one most of its lines
// end with (CR LF when it has none, as for a new text); a CR or LF byte that is not part of that
// line break is kept as its control picture (U+240D, U+240A), so it shows and comes back as the
// same byte.
struct TPlainText {
    std::vector<QString> Lines;
    LineBreak Break = LineBreak::CrLf;
};

// Reads a Windows-1252 text file. Throws Error("Impossible d'ouvrir le
// fichier <path>") when it cannot be opened or read.
TPlainText LoadPlainText(const QString& path);

// Writes lines to path in Windows-1252, each but the last followed by the
// given line break, creating or replacing the file. The file is replaced only once the whole
// text is written, so a failure leaves an existing file as it was. Throws
// Error("Impossible de créer le fichier <path>"), with the reason on a second
// line when a character has no byte in the code page.
void SavePlainText(const QString& path, const std::vector<QString>& lines, LineBreak lineBreak);

} // namespace platform
