#pragma once

#include <QString>
#include <compare>
#include <vector>

namespace platform {

// A place in a text: its line and the column in that line, both from 0.
struct TTextPos {
    qsizetype Line = 0;
    qsizetype Column = 0;
    auto operator<=>(const TTextPos&) const = default;
};

// Plain text held as its lines, so that loading, saving and searching cost
// what the text weighs, and an edit touches one line and never the rest of
// a million-line program. Positions counted as characters treat each line
// break as one character, as the text control reports them.
class TTextBuffer {
public:
    TTextBuffer();

    // Replaces the whole text; an empty list is one empty line. Forgets the
    // edits that could be undone and clears the modified flag.
    void SetLines(std::vector<QString> lines);
    const std::vector<QString>& Lines() const { return lines_; }
    qsizetype LineCount() const { return qsizetype(lines_.size()); }
    const QString& Line(qsizetype line) const { return lines_[size_t(line)]; }

    // Characters in the text, each line break counting as one.
    qsizetype CharacterCount() const;
    // Cells the longest line takes on screen; see Columns.
    qsizetype WidestLine() const;

    // Cells the first index characters of a line take on screen: one each,
    // and a tab up to the next multiple of TabWidth.
    static constexpr qsizetype TabWidth = 8;
    static qsizetype Columns(const QString& line, qsizetype index);
    // Index of the character whose cell holds the given column, or the
    // line's length past its end.
    static qsizetype IndexAt(const QString& line, qsizetype column);

    // A position as a character index, and back; out-of-range values are
    // brought to the nearest place in the text.
    qsizetype Offset(TTextPos pos) const;
    TTextPos Position(qsizetype offset) const;
    TTextPos Clamp(TTextPos pos) const;
    TTextPos End() const;
    // The place one character before or after pos, across line breaks; pos
    // itself at either end of the text.
    TTextPos Before(TTextPos pos) const;
    TTextPos After(TTextPos pos) const;

    // Letters, digits and '_' make words, for whole-word search and for
    // moving and selecting by word.
    static bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == '_'; }

    // The text between two positions, line breaks as '\n'.
    QString Text(TTextPos from, TTextPos to) const;

    // Replaces the text between two positions by text, in which "\r\n",
    // '\r', '\n', U+2028 and U+2029 each break the line; returns the end of
    // what was inserted. The edit can be undone. A typed character that
    // follows the previous one is undone with it.
    enum class EditKind { Typing, Other };
    TTextPos Replace(TTextPos from, TTextPos to, const QString& text,
                     EditKind kind = EditKind::Other);

    // Take back the last edit, or put back the last one taken back; false
    // when there is none. The range the edit covers afterwards is returned,
    // for the caret and selection to follow it.
    bool Undo(TTextPos& from, TTextPos& to);
    bool Redo(TTextPos& from, TTextPos& to);

    // Set by every edit; clear again once the edits since it was cleared
    // are undone.
    bool IsModified() const;
    void SetModified(bool modified);

    // Index of the first occurrence of what that lies inside
    // [start, start + length), or -1. Line breaks in what, of any kind, match
    // the ends of lines.
    qsizetype Find(const QString& what, qsizetype start, qsizetype length, bool wholeWord,
                   bool matchCase) const;

private:
    struct Edit {
        TTextPos At;
        QString Removed;
        QString Inserted;
        bool Typing = false;
    };

    bool Reverse(std::vector<Edit>& from, std::vector<Edit>& onto, TTextPos& start, TTextPos& end);
    TTextPos Insert(TTextPos at, const QString& text);
    void Remove(TTextPos from, TTextPos to);
    TTextPos EndOf(TTextPos at, const QString& text) const;
    void LinesChangedFrom(qsizetype line);
    void EnsureStarts(qsizetype line) const;

    std::vector<QString> lines_;
    // starts_[i] is the character index of line i, valid for i < validStarts_.
    mutable std::vector<qsizetype> starts_;
    mutable qsizetype validStarts_ = 0;
    mutable qsizetype widest_ = 0;
    mutable bool widestValid_ = false;

    std::vector<Edit> undo_;
    std::vector<Edit> redo_;
    // Undo depth at which the text was last saved or loaded; -1 when that
    // state can no longer be reached by undoing or redoing.
    qsizetype cleanDepth_ = 0;
    bool forcedModified_ = false;
};

} // namespace platform
