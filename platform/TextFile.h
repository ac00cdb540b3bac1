#pragma once

#include <QString>
#include <optional>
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

// Why a text file could not be read or written. It names the file and the place rather than
// wording a message: the caller words it in the operator's language.
struct TTextFileError {
    enum class Reason {
        CannotOpen,   // cannot be opened or read
        CannotCreate, // cannot be written; Detail is the system's reason
        NotInCodePage // Character, at Line and Column (from 1), has no Windows-1252 byte
    };
    Reason Why = Reason::CannotOpen;
    QString Path{};
    QString Detail{};
    qsizetype Line = 0;
    qsizetype Column = 0;
    QString Character{};
};

// Nothing when the operation was done.
using TTextFileResult = std::optional<TTextFileError>;

// Reads a Windows-1252 text file into text. Fails with CannotOpen when it cannot be opened or
// read; text is then left as it was.
[[nodiscard]] TTextFileResult LoadPlainText(const QString& path, TPlainText& text);

// Writes lines to path in Windows-1252, each but the last followed by the given line break,
// creating or replacing the file. The text goes to a temporary file in the same folder that then
// replaces the file, never into the file itself: a failure (a character with no byte in the code
// page, a folder that cannot take the temporary file, a full disk) leaves an existing file as it
// was. Fails with NotInCodePage before anything is written, or with CannotCreate.
[[nodiscard]] TTextFileResult SavePlainText(const QString& path, const std::vector<QString>& lines,
                                            LineBreak lineBreak);

} // namespace platform
