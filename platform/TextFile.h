#pragma once

#include "platform/Result.h"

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

// Reads a Windows-1252 text file into text. Fails with "Impossible d'ouvrir le fichier <path>"
// when it cannot be opened or read; text is then left as it was.
TResult LoadPlainText(const QString& path, TPlainText& text);

// Writes lines to path in Windows-1252, each but the last followed by the given line break,
// creating or replacing the file. The text goes to a temporary file in the same folder that then
// replaces the file, never into the file itself: a failure (a character with no byte in the code
// page, a folder that cannot take the temporary file, a full disk) leaves an existing file as it
// was. Fails with "Impossible de créer le fichier <path>" and the reason on a second line.
TResult SavePlainText(const QString& path, const std::vector<QString>& lines, LineBreak lineBreak);

} // namespace platform
