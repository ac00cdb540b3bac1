/*
 * Holds an editable text as a vector of lines and finds places in it either by line and column or
 * by one character index. Replace is the way in for edits: it clamps and orders the range, records
 * what goes and what comes, then runs Remove and Insert; Undo and Redo run the same pair through
 * Reverse. Line starts and the widest line are caches that const methods fill on demand and edits
 * cut back or adjust, which is why Remove has to come before Insert. Whether the text is modified
 * follows from comparing the undo depth with the depth last marked clean.
 */
#include "richedit/TextBuffer.h"

#include <QStringList>
#include <algorithm>

namespace platform {

namespace {

bool isBreak(QChar c) {
    return c == '\n' || c == '\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The text with every kind of line break made '\n', so what is stored for
// undoing measures the same as what went into the lines.
QString normalisedBreaks(const QString& text) {
    if (std::none_of(text.begin(), text.end(), isBreak))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n')
            continue; // the '\n' that follows makes the break
        out += isBreak(c) ? QChar('\n') : c;
    }
    return out;
}

} // namespace

// Starts with one empty line, because LineCount() - 1 and lines_.back() are used elsewhere without
// a test for an empty vector.
TTextBuffer::TTextBuffer() : lines_(1) {}

void TTextBuffer::SetLines(std::vector<QString> lines) {
    lines_ = std::move(lines);
    if (lines_.empty())
        lines_.emplace_back();
    starts_.clear();
    validStarts_ = 0;
    widestValid_ = false;
    // Recorded edits hold positions in the old text and would cut the new one in the wrong places.
    undo_.clear();
    redo_.clear();
    cleanDepth_ = 0;
    forcedModified_ = false;
}

void TTextBuffer::EnsureStarts(qsizetype line) const {
    if (line < validStarts_)
        return;
    starts_.resize(lines_.size());
    qsizetype i = validStarts_;
    // Carries on from the last valid start instead of from the top. Lines "ab" and "c" start at 0
    // and 3: two characters and the break.
    qsizetype at = i == 0 ? 0 : starts_[size_t(i - 1)] + lines_[size_t(i - 1)].size() + 1;
    for (; i <= line; ++i) {
        starts_[size_t(i)] = at;
        at += lines_[size_t(i)].size() + 1;
    }
    validStarts_ = line + 1;
}

void TTextBuffer::LinesChangedFrom(qsizetype line) {
    // The start of the edited line itself stays where it was.
    validStarts_ = std::min(validStarts_, line + 1);
}

qsizetype TTextBuffer::CharacterCount() const {
    const qsizetype last = LineCount() - 1;
    EnsureStarts(last);
    return starts_[size_t(last)] + lines_[size_t(last)].size();
}

qsizetype TTextBuffer::Columns(const QString& line, qsizetype index) {
    index = std::min(index, line.size());
    const QChar* c = line.constData();
    if (std::find(c, c + index, QChar('\t')) == c + index)
        return index;
    qsizetype column = 0;
    // For "ab\tc" the column runs 1, 2, then 8 at the tab and 9 after the 'c'. A tab already on a
    // multiple of 8 still moves a full 8 cells.
    for (qsizetype i = 0; i < index; ++i)
        column = c[i] == '\t' ? (column / TabWidth + 1) * TabWidth : column + 1;
    return column;
}

qsizetype TTextBuffer::IndexAt(const QString& line, qsizetype column) {
    const QChar* c = line.constData();
    const qsizetype firstTab = std::find(c, c + line.size(), QChar('\t')) - c;
    // Up to the first tab, column and index are the same number; with no tab, firstTab is the
    // line's length.
    if (column <= firstTab)
        return std::min(column, line.size());
    qsizetype at = firstTab;
    for (qsizetype i = firstTab; i < line.size(); ++i) {
        // For "a\tb" the tab fills cells 1 to 7, so column 5 gives index 1 and column 8 gives
        // index 2, the 'b'.
        const qsizetype next = c[i] == '\t' ? (at / TabWidth + 1) * TabWidth : at + 1;
        if (column < next)
            return i;
        at = next;
    }
    return line.size();
}

qsizetype TTextBuffer::WidestLine() const {
    if (!widestValid_) {
        widest_ = 0;
        // Measures the whole text, so it waits until the width is asked for; Insert raises a valid
        // value in place and Remove drops it only when the text may have become narrower.
        for (const QString& line : lines_)
            widest_ = std::max(widest_, Columns(line, line.size()));
        widestValid_ = true;
    }
    return widest_;
}

TTextPos TTextBuffer::Clamp(TTextPos pos) const {
    pos.Line = std::clamp<qsizetype>(pos.Line, 0, LineCount() - 1);
    pos.Column = std::clamp<qsizetype>(pos.Column, 0, Line(pos.Line).size());
    return pos;
}

TTextPos TTextBuffer::End() const {
    return {LineCount() - 1, lines_.back().size()};
}

TTextPos TTextBuffer::Before(TTextPos pos) const {
    if (pos.Column > 0)
        return {pos.Line, pos.Column - 1};
    return pos.Line > 0 ? TTextPos{pos.Line - 1, Line(pos.Line - 1).size()} : pos;
}

TTextPos TTextBuffer::After(TTextPos pos) const {
    if (pos.Column < Line(pos.Line).size())
        return {pos.Line, pos.Column + 1};
    return pos.Line + 1 < LineCount() ? TTextPos{pos.Line + 1, 0} : pos;
}

qsizetype TTextBuffer::Offset(TTextPos pos) const {
    pos = Clamp(pos);
    EnsureStarts(pos.Line);
    return starts_[size_t(pos.Line)] + pos.Column;
}

TTextPos TTextBuffer::Position(qsizetype offset) const {
    EnsureStarts(LineCount() - 1);
    offset = std::clamp<qsizetype>(offset, 0, CharacterCount());
    // Past the last line, starts_ may still hold the starts of lines since
    // removed.
    const auto known = starts_.begin() + LineCount();
    const auto after = std::upper_bound(starts_.begin(), known, offset);
    const qsizetype line = (after - starts_.begin()) - 1;
    return {line, offset - starts_[size_t(line)]};
}

QString TTextBuffer::Text(TTextPos from, TTextPos to) const {
    from = Clamp(from);
    to = Clamp(to);
    if (to < from)
        std::swap(from, to);
    if (from.Line == to.Line)
        return Line(from.Line).mid(from.Column, to.Column - from.Column);
    QString text = Line(from.Line).mid(from.Column);
    for (qsizetype line = from.Line + 1; line < to.Line; ++line)
        text += '\n' + Line(line);
    return text + '\n' + Line(to.Line).left(to.Column);
}

TTextPos TTextBuffer::EndOf(TTextPos at, const QString& text) const {
    const qsizetype lastBreak = text.lastIndexOf('\n');
    if (lastBreak < 0)
        return {at.Line, at.Column + text.size()};
    return {at.Line + text.count('\n'), text.size() - lastBreak - 1};
}

TTextPos TTextBuffer::Insert(TTextPos at, const QString& text) {
    QString& line = lines_[size_t(at.Line)];
    // No call to LinesChangedFrom on this path: Replace and Reverse both run Remove on the same
    // line first, which has already dropped the later starts.
    if (!text.contains('\n')) {
        line.insert(at.Column, text);
        if (widestValid_)
            widest_ = std::max(widest_, Columns(line, line.size()));
        return {at.Line, at.Column + text.size()};
    }
    const QStringList parts = text.split('\n');
    const QString tail = line.mid(at.Column);
    line.truncate(at.Column);
    line += parts.front();
    std::vector<QString> added(parts.begin() + 1, parts.end());
    // Taken before the tail is joined on, so that the end falls between the inserted text and what
    // used to follow it.
    const TTextPos end{at.Line + qsizetype(added.size()), added.back().size()};
    added.back() += tail;
    // Measured before lines_ grows, since the insertion below can move the strings and leave the
    // reference line dangling.
    if (widestValid_) {
        widest_ = std::max(widest_, Columns(line, line.size()));
        for (const QString& l : added)
            widest_ = std::max(widest_, Columns(l, l.size()));
    }
    lines_.insert(lines_.begin() + at.Line + 1, std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
    LinesChangedFrom(at.Line);
    return end;
}

void TTextBuffer::Remove(TTextPos from, TTextPos to) {
    QString& first = lines_[size_t(from.Line)];
    // Only taking from the widest line can make the text narrower.
    if (widestValid_ && (from.Line != to.Line || Columns(first, first.size()) == widest_))
        widestValid_ = false;
    if (from.Line == to.Line) {
        first.remove(from.Column, to.Column - from.Column);
        LinesChangedFrom(from.Line);
        return;
    }
    first.truncate(from.Column);
    // The rest of the last line has to be copied before the erase takes that line away.
    first += Line(to.Line).mid(to.Column);
    lines_.erase(lines_.begin() + from.Line + 1, lines_.begin() + to.Line + 1);
    LinesChangedFrom(from.Line);
}

TTextPos TTextBuffer::Replace(TTextPos from, TTextPos to, const QString& text, EditKind kind) {
    from = Clamp(from);
    to = Clamp(to);
    if (to < from)
        std::swap(from, to);
    const QString inserted = normalisedBreaks(text);
    if (from == to && inserted.isEmpty())
        return from;

    // Built before Remove runs, while the text to be taken out can still be read.
    Edit edit{from, Text(from, to), inserted, kind == EditKind::Typing && !inserted.contains('\n')};
    redo_.clear();
    // With the clean state at depth 5 and three edits undone, the depth is 2; a new edit drops the
    // redo list, so depth 5 would now mean another text.
    if (cleanDepth_ > qsizetype(undo_.size()))
        cleanDepth_ = -1; // the saved text was among the edits just dropped
    Remove(from, to);
    const TTextPos end = Insert(from, inserted);

    Edit* last = undo_.empty() ? nullptr : &undo_.back();
    // Typing joins the last edit only if it removes nothing and begins exactly where that edit
    // ended. It never joins at the clean depth: the depth would stay the same and the changed text
    // would pass for unmodified.
    const bool continuesTyping = edit.Typing && edit.Removed.isEmpty() && last && last->Typing &&
                                 EndOf(last->At, last->Inserted) == from &&
                                 cleanDepth_ != qsizetype(undo_.size());
    if (continuesTyping)
        last->Inserted += inserted;
    else
        undo_.push_back(std::move(edit));
    return end;
}

// Takes the edit on top of one history off the text, as undo or redo does,
// and puts it on the other: what it inserted goes, what it removed returns.
bool TTextBuffer::Reverse(std::vector<Edit>& from, std::vector<Edit>& onto, TTextPos& start,
                          TTextPos& end) {
    if (from.empty())
        return false;
    Edit edit = std::move(from.back());
    from.pop_back();
    // The edit's range is rebuilt from its place and text, which holds because edits come off in
    // the reverse order of going on.
    Remove(edit.At, EndOf(edit.At, edit.Inserted));
    start = edit.At;
    end = Insert(edit.At, edit.Removed);
    // Swapped, the record describes the opposite edit, so the same code serves undo and redo.
    std::swap(edit.Inserted, edit.Removed);
    edit.Typing = false; // typing never goes on into an edit taken back
    onto.push_back(std::move(edit));
    return true;
}

bool TTextBuffer::Undo(TTextPos& from, TTextPos& to) {
    return Reverse(undo_, redo_, from, to);
}

bool TTextBuffer::Redo(TTextPos& from, TTextPos& to) {
    return Reverse(redo_, undo_, from, to);
}

bool TTextBuffer::IsModified() const {
    return forcedModified_ || cleanDepth_ != qsizetype(undo_.size());
}

void TTextBuffer::SetModified(bool modified) {
    forcedModified_ = modified;
    // Moves the clean mark to the present depth; setting the flag leaves the mark alone, and
    // undoing cannot clear a forced flag.
    if (!modified)
        cleanDepth_ = qsizetype(undo_.size());
}

qsizetype TTextBuffer::Find(const QString& what, qsizetype start, qsizetype length, bool wholeWord,
                            bool matchCase) const {
    if (what.isEmpty() || start < 0 || length <= 0)
        return -1;
    const qsizetype count = CharacterCount();
    if (start >= count)
        return -1;
    // Capping length by count first keeps a huge length from overflowing the sum.
    const qsizetype end = std::min(count, start + std::min(length, count));
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // A search text taken from a selection over several lines matches the
    // end of one line, whole lines, then the start of a line.
    const QString needle = normalisedBreaks(what);
    const QStringList parts = needle.split('\n');
    const qsizetype spanned = parts.size() - 1;
    // Checks the rest of a needle over several lines, once its first part is found at column at of
    // line l: that part must reach the end of the line, middle parts must equal whole lines, and
    // the last must begin its line.
    const auto matchesFrom = [&](qsizetype l, qsizetype at) {
        if (spanned == 0)
            return true;
        if (l + spanned >= LineCount() || at + parts.front().size() != Line(l).size())
            return false;
        for (qsizetype k = 1; k < spanned; ++k)
            if (Line(l + k).compare(parts[k], cs) != 0)
                return false;
        return Line(l + spanned).startsWith(parts.back(), cs);
    };
    const TTextPos first = Position(start);
    qsizetype lineStart = start - first.Column;
    for (qsizetype l = first.Line; l < LineCount() && lineStart < end; ++l) {
        const QString& line = Line(l);
        for (qsizetype at = line.indexOf(parts.front(), l == first.Line ? first.Column : 0, cs);
             at >= 0; at = line.indexOf(parts.front(), at + 1, cs)) {
            // Later candidates lie further on still, so the first one to overrun the range ends
            // the search.
            if (lineStart + at + needle.size() > end)
                return -1;
            if (!matchesFrom(l, at))
                continue;
            const QString& last = Line(l + spanned);
            // The character after the match is looked up in the line where the match ends, which
            // for several lines is not the line it began in.
            const qsizetype after = spanned == 0 ? at + needle.size() : parts.back().size();
            const bool wordBefore = at > 0 && IsWordChar(line.at(at - 1));
            const bool wordAfter = after < last.size() && IsWordChar(last.at(after));
            if (!wholeWord || (!wordBefore && !wordAfter))
                return lineStart + at;
        }
        lineStart += line.size() + 1;
    }
    return -1;
}

} // namespace platform
