/*
 * Turns keys, mouse, input-method text and the clipboard into caret moves and edits of buffer_.
 * The shared state is caret_ and anchor_: the selection is what lies between them, in either
 * order, and is empty when they are equal. New text and deletions go through ReplaceSelection,
 * while Undo and Redo let the buffer change itself and then place the caret. MoveCaret clamps and
 * repaints but does not scroll, so code that wants the caret in view calls ScrollCaret afterwards,
 * once AfterEdit has brought the scroll range up to date.
 */
#include "richedit/RichEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>

namespace platform {

namespace {

// Keys the text answers to itself, before the window's shortcuts see them.
const QKeySequence::StandardKey EditingKeys[] = {
    QKeySequence::Undo,
    QKeySequence::Redo,
    QKeySequence::Cut,
    QKeySequence::Copy,
    QKeySequence::Paste,
    QKeySequence::SelectAll,
    QKeySequence::Delete,
    QKeySequence::MoveToNextChar,
    QKeySequence::MoveToPreviousChar,
    QKeySequence::MoveToNextWord,
    QKeySequence::MoveToPreviousWord,
    QKeySequence::MoveToStartOfLine,
    QKeySequence::MoveToEndOfLine,
    QKeySequence::MoveToStartOfDocument,
    QKeySequence::MoveToEndOfDocument,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
};

} // namespace

TRichEdit::TRichEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // A style hint alone is not enough: the family inherited from the
    // application is found first, and it is seldom fixed-width.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Measured here so that the geometry rests neither on the fields' defaults nor on a font
    // change event having come.
    UpdateMetrics();
}

// --- The whole text ----------------------------------------------------

void TRichEdit::SetLines(std::vector<QString> lines) {
    // Read before the buffer changes, as AfterEdit can tell a change of the flag only by comparing
    // it with the old value.
    const bool wasModified = IsModified();
    buffer_.SetLines(std::move(lines));
    // The old places may lie beyond the new text, so they go before anything measures or paints
    // with them.
    caret_ = anchor_ = {};
    goalColumn_ = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    AfterEdit(wasModified);
}

void TRichEdit::SetText(const QString& text) {
    // A scratch buffer splits the text, so line breaks are treated as they are in a paste; its own
    // undo history goes away with it.
    TTextBuffer scratch;
    scratch.Replace({}, {}, text);
    SetLines(scratch.Lines());
}

QString TRichEdit::Text() const {
    return buffer_.Text({}, buffer_.End());
}

void TRichEdit::Clear() {
    SetLines({});
}

void TRichEdit::SetModified(bool modified) {
    const bool wasModified = IsModified();
    buffer_.SetModified(modified);
    if (wasModified != IsModified())
        emit ModificationChanged(IsModified());
}

void TRichEdit::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    // Keeps input methods away from a text that cannot change; ReplaceSelection still refuses
    // whatever is committed all the same.
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
}

// --- Selection ---------------------------------------------------------

qsizetype TRichEdit::SelStart() const {
    return buffer_.Offset(SelectionFrom());
}

qsizetype TRichEdit::SelLength() const {
    return buffer_.Offset(SelectionTo()) - buffer_.Offset(SelectionFrom());
}

void TRichEdit::SetSelStart(qsizetype start) {
    // Drops the selection, so a caller who wants both sets the start first and the length second.
    // The view does not scroll.
    MoveCaret(buffer_.Position(start), Move::Keep);
}

void TRichEdit::SetSelLength(qsizetype length) {
    // The selection's lower end stays and the caret goes to the far end, whichever way round they
    // were. A negative length counts as 0 and leaves nothing selected.
    const TTextPos from = SelectionFrom();
    anchor_ = from;
    caret_ = buffer_.Position(buffer_.Offset(from) + std::max<qsizetype>(length, 0));
    goalColumn_ = TTextBuffer::Columns(buffer_.Line(caret_.Line), caret_.Column);
    RestartBlink();
    viewport()->update();
}

QString TRichEdit::SelText() const {
    return buffer_.Text(SelectionFrom(), SelectionTo());
}

void TRichEdit::SelectAll() {
    // The caret ends at the bottom of the text, but without ScrollCaret the view stays where the
    // user was reading.
    anchor_ = {};
    MoveCaret(buffer_.End(), Move::Select);
    UpdateSelectionClipboard();
}

void TRichEdit::MoveCaret(TTextPos to, Move how, bool keepGoalColumn) {
    // Move::Keep brings the anchor along, which drops the selection; Move::Select leaves it
    // behind, which extends the selection.
    caret_ = buffer_.Clamp(to);
    if (how == Move::Keep)
        anchor_ = caret_;
    // The goal is counted in cells, not characters, so tabs count at their full width. Vertical
    // moves leave it alone: from column 10, down through a line of 3 characters to a long one, the
    // caret comes back to column 10.
    if (!keepGoalColumn)
        goalColumn_ = TTextBuffer::Columns(buffer_.Line(caret_.Line), caret_.Column);
    RestartBlink();
    viewport()->update();
}

// --- Editing -----------------------------------------------------------

void TRichEdit::ReplaceSelection(const QString& text, TTextBuffer::EditKind kind) {
    // Typing, pasting, deleting and input methods all meet this test; Undo and Redo do not pass
    // here and make their own.
    if (readOnly_)
        return;
    const bool wasModified = IsModified();
    const TTextPos end = buffer_.Replace(SelectionFrom(), SelectionTo(), text, kind);
    MoveCaret(end, Move::Keep);
    // Must come before ScrollCaret, since a scroll bar cuts a value to its range. With 30 lines
    // and 25 in view the range ends at 5; a new line at the end needs 6, which the old range would
    // refuse. The caret is already placed when the signal goes out.
    AfterEdit(wasModified);
    ScrollCaret();
}

void TRichEdit::InsertText(const QString& text) {
    // The size is in UTF-16 units, so a character that takes a surrogate pair counts as Other,
    // like a longer text.
    ReplaceSelection(text, text.size() == 1 ? TTextBuffer::EditKind::Typing
                                            : TTextBuffer::EditKind::Other);
}

void TRichEdit::ReplaceText(TTextPos from, TTextPos to, const QString& text) {
    // The span is made the selection first. The two places may come in either order, and even a
    // single character is no Typing here.
    anchor_ = buffer_.Clamp(from);
    caret_ = buffer_.Clamp(to);
    ReplaceSelection(text, TTextBuffer::EditKind::Other);
}

// Deletes the selection, or else the text from the caret to other. A
// read-only text keeps its selection as it was.
void TRichEdit::DeleteOr(TTextPos other) {
    // Tested here too, because the anchor moves before ReplaceSelection gets to its own test.
    if (readOnly_)
        return;
    // Where there is nothing to delete, as with PreviousWord at the start of the text, other
    // equals the caret and the span stays empty.
    if (!HasSelection())
        anchor_ = buffer_.Clamp(other);
    ReplaceSelection(QString(), TTextBuffer::EditKind::Other);
}

void TRichEdit::AfterEdit(bool wasModified) {
    // The signal comes last, so its receivers find the scroll bars already fitted to the new text.
    UpdateScrollBars();
    viewport()->update();
    if (wasModified != IsModified())
        emit ModificationChanged(IsModified());
}

void TRichEdit::Undo() {
    TTextPos from;
    TTextPos to;
    const bool wasModified = IsModified();
    // The order matters: a read-only text returns before the buffer is asked to undo anything.
    if (readOnly_ || !buffer_.Undo(from, to))
        return;
    // Leaves the span the buffer reports selected, so the user sees what came back; Redo just puts
    // the caret at its end.
    anchor_ = from;
    MoveCaret(to, Move::Select);
    AfterEdit(wasModified);
    ScrollCaret();
}

void TRichEdit::Redo() {
    TTextPos from;
    TTextPos to;
    const bool wasModified = IsModified();
    if (readOnly_ || !buffer_.Redo(from, to))
        return;
    MoveCaret(to, Move::Keep);
    AfterEdit(wasModified);
    ScrollCaret();
}

void TRichEdit::CutToClipboard() {
    if (readOnly_ || !HasSelection())
        return;
    // Copied first, as the replacement drops the selection. With nothing selected, the clipboard
    // keeps what it had.
    CopyToClipboard();
    ReplaceSelection(QString(), TTextBuffer::EditKind::Other);
}

void TRichEdit::CopyToClipboard() {
    if (HasSelection())
        QApplication::clipboard()->setText(SelText());
}

void TRichEdit::PasteFromClipboard() {
    // A clipboard without text, such as one holding a picture, gives an empty string; the
    // selection is then left alone rather than deleted.
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty())
        ReplaceSelection(text, TTextBuffer::EditKind::Other);
}

// On X11 a selection is offered at once to middle-click pasting elsewhere.
void TRichEdit::UpdateSelectionClipboard() {
    QClipboard* clipboard = QApplication::clipboard();
    // An empty selection leaves the earlier offer in place, so a plain click does not wipe it.
    if (clipboard->supportsSelection() && HasSelection())
        clipboard->setText(SelText(), QClipboard::Selection);
}

// --- Words -------------------------------------------------------------

TTextPos TRichEdit::WordStart(TTextPos pos) const {
    // Looks at the character before pos: in "foo bar", column 6 goes back to 4. With no word
    // character there, pos comes back unchanged. pos must lie within its line, as at() does not
    // check.
    const QString& line = buffer_.Line(pos.Line);
    while (pos.Column > 0 && TTextBuffer::IsWordChar(line.at(pos.Column - 1)))
        --pos.Column;
    return pos;
}

TTextPos TRichEdit::WordEnd(TTextPos pos) const {
    // The mirror of WordStart, looking at the character after pos: in "foo bar", column 4 goes on
    // to 7, the line's length.
    const QString& line = buffer_.Line(pos.Line);
    while (pos.Column < line.size() && TTextBuffer::IsWordChar(line.at(pos.Column)))
        ++pos.Column;
    return pos;
}

// Start of the word before pos, across line breaks.
TTextPos TRichEdit::PreviousWord(TTextPos pos) const {
    // The line break is a stop of its own: from column 0 the caret goes to the end of the line
    // above and no further. At the start of the text it stays.
    if (pos.Column == 0)
        return pos.Line > 0 ? TTextPos{pos.Line - 1, buffer_.Line(pos.Line - 1).size()} : pos;
    const QString& line = buffer_.Line(pos.Line);
    // Blanks and punctuation are passed first, then the word: in "foo  bar", column 5 goes to 3
    // and WordStart takes it to 0.
    while (pos.Column > 0 && !TTextBuffer::IsWordChar(line.at(pos.Column - 1)))
        --pos.Column;
    return WordStart(pos);
}

// Start of the word after pos, across line breaks.
TTextPos TRichEdit::NextWord(TTextPos pos) const {
    const QString& line = buffer_.Line(pos.Line);
    // From the end of a line the stop is column 0 of the next, even when that line begins with
    // blanks.
    if (pos.Column == line.size())
        return pos.Line + 1 < buffer_.LineCount() ? TTextPos{pos.Line + 1, 0} : pos;
    // In "foo  bar", column 1 goes to the word's end at 3, then over the blanks to 5. After the
    // last word it stops at the line's end.
    pos = WordEnd(pos);
    while (pos.Column < line.size() && !TTextBuffer::IsWordChar(line.at(pos.Column)))
        ++pos.Column;
    return pos;
}

// --- Keyboard ----------------------------------------------------------

bool TRichEdit::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        for (const QKeySequence::StandardKey standard : EditingKeys)
            if (key->matches(standard)) {
                // Accepting the override makes Qt deliver the key as an ordinary press instead of
                // firing a shortcut of the window that uses the same keys.
                key->accept();
                return true;
            }
    }
    return QAbstractScrollArea::event(event);
}

bool TRichEdit::HandleStandardKey(QKeyEvent* e) {
    // A reference to the live caret: the places below are worked out from it before MoveCaret
    // changes it.
    const TTextPos& c = caret_;
    const QString& line = buffer_.Line(c.Line);
    const auto lineAt = [&](qsizetype n) {
        // Past either end the target is the first or last line. The clamp needs a buffer of at
        // least one line.
        const qsizetype target = std::clamp<qsizetype>(n, 0, buffer_.LineCount() - 1);
        return TTextPos{target, TTextBuffer::IndexAt(buffer_.Line(target), goalColumn_)};
    };
    const TTextPos left = buffer_.Before(c);
    const TTextPos right = buffer_.After(c);
    // One line less than the view, so a line stays in sight across a page: 25 lines in view move
    // by 24.
    const qsizetype page = std::max<qsizetype>(1, VisibleLines() - 1);

    struct Motion {
        QKeySequence::StandardKey Key;
        TTextPos To;
        Move How;
        bool Vertical;
    };
    // The whole table is filled for each key before one is matched. With a selection, the plain
    // left and right keys drop it and go to its edge instead of moving by a character: with
    // columns 2 to 5 selected, right gives 5 and left gives 2.
    const Motion motions[] = {
        {QKeySequence::MoveToNextChar, HasSelection() ? SelectionTo() : right, Move::Keep, false},
        {QKeySequence::MoveToPreviousChar, HasSelection() ? SelectionFrom() : left, Move::Keep,
         false},
        {QKeySequence::SelectNextChar, right, Move::Select, false},
        {QKeySequence::SelectPreviousChar, left, Move::Select, false},
        {QKeySequence::MoveToNextWord, NextWord(c), Move::Keep, false},
        {QKeySequence::MoveToPreviousWord, PreviousWord(c), Move::Keep, false},
        {QKeySequence::SelectNextWord, NextWord(c), Move::Select, false},
        {QKeySequence::SelectPreviousWord, PreviousWord(c), Move::Select, false},
        {QKeySequence::MoveToNextLine, lineAt(c.Line + 1), Move::Keep, true},
        {QKeySequence::MoveToPreviousLine, lineAt(c.Line - 1), Move::Keep, true},
        {QKeySequence::SelectNextLine, lineAt(c.Line + 1), Move::Select, true},
        {QKeySequence::SelectPreviousLine, lineAt(c.Line - 1), Move::Select, true},
        {QKeySequence::MoveToNextPage, lineAt(c.Line + page), Move::Keep, true},
        {QKeySequence::MoveToPreviousPage, lineAt(c.Line - page), Move::Keep, true},
        {QKeySequence::SelectNextPage, lineAt(c.Line + page), Move::Select, true},
        {QKeySequence::SelectPreviousPage, lineAt(c.Line - page), Move::Select, true},
        {QKeySequence::MoveToStartOfLine, {c.Line, 0}, Move::Keep, false},
        {QKeySequence::MoveToEndOfLine, {c.Line, line.size()}, Move::Keep, false},
        {QKeySequence::SelectStartOfLine, {c.Line, 0}, Move::Select, false},
        {QKeySequence::SelectEndOfLine, {c.Line, line.size()}, Move::Select, false},
        {QKeySequence::MoveToStartOfDocument, {}, Move::Keep, false},
        {QKeySequence::MoveToEndOfDocument, buffer_.End(), Move::Keep, false},
        {QKeySequence::SelectStartOfDocument, {}, Move::Select, false},
        {QKeySequence::SelectEndOfDocument, buffer_.End(), Move::Select, false},
    };
    for (const Motion& motion : motions)
        if (e->matches(motion.Key)) {
            const qsizetype firstLine = FirstVisibleLine();
            MoveCaret(motion.To, motion.How, motion.Vertical);
            // A page key moves the view by the page along with the caret.
            if (motion.Key == QKeySequence::MoveToNextPage ||
                motion.Key == QKeySequence::SelectNextPage)
                verticalScrollBar()->setValue(int(firstLine + page));
            else if (motion.Key == QKeySequence::MoveToPreviousPage ||
                     motion.Key == QKeySequence::SelectPreviousPage)
                verticalScrollBar()->setValue(int(firstLine - page));
            ScrollCaret();
            if (motion.How == Move::Select)
                UpdateSelectionClipboard();
            return true;
        }

    // From here on the key counts as handled even if the action declines, as with a paste into a
    // read-only text.
    if (e->matches(QKeySequence::Undo))
        Undo();
    else if (e->matches(QKeySequence::Redo))
        Redo();
    else if (e->matches(QKeySequence::Cut))
        CutToClipboard();
    else if (e->matches(QKeySequence::Copy))
        CopyToClipboard();
    else if (e->matches(QKeySequence::Paste))
        PasteFromClipboard();
    else if (e->matches(QKeySequence::SelectAll))
        SelectAll();
    else if (e->matches(QKeySequence::Delete))
        DeleteOr(right);
    else if (e->matches(QKeySequence::DeleteStartOfWord))
        DeleteOr(PreviousWord(c));
    else if (e->matches(QKeySequence::DeleteEndOfWord))
        DeleteOr(NextWord(c));
    else if (e->matches(QKeySequence::InsertParagraphSeparator) ||
             e->matches(QKeySequence::InsertLineSeparator))
        ReplaceSelection("\n", TTextBuffer::EditKind::Other);
    else
        return false;
    return true;
}

// Tab types a tab in a text that can be edited, as programs indent with
// it; in a read-only one it moves the focus on.
bool TRichEdit::focusNextPrevChild(bool next) {
    // False lets Qt pass Tab on to keyPressEvent, which inserts it as text.
    return readOnly_ && QAbstractScrollArea::focusNextPrevChild(next);
}

void TRichEdit::keyPressEvent(QKeyEvent* event) {
    if (HandleStandardKey(event))
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Shift is let through, so a Backspace struck while typing capitals still deletes; with
    // Control, Alt or Meta it is not taken here.
    if (event->key() == Qt::Key_Backspace && !(modifiers & ~Qt::ShiftModifier)) {
        DeleteOr(buffer_.Before(caret_));
        return;
    }
    const QString text = event->text();
    // A tab is not printable to QChar and is named apart. Control and Meta mark commands, whatever
    // text the event carries.
    const bool printable = !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == '\t') &&
                           !(modifiers & (Qt::ControlModifier | Qt::MetaModifier));
    if (printable && !readOnly_) {
        InsertText(text);
        return;
    }
    // Left to the parent widget, so a dialog can still answer keys such as Escape.
    event->ignore();
}

void TRichEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Committed text alone enters the buffer; a composition still in progress does not.
    if (!event->commitString().isEmpty())
        InsertText(event->commitString());
    event->accept();
}

QVariant TRichEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return !readOnly_;
    case Qt::ImCursorRectangle:
        // CaretRect is relative to the viewport, while the query is answered in the widget's own
        // coordinates.
        return CaretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        // The surrounding text is the caret's line alone, so the two positions below are indexes
        // into that line.
        return buffer_.Line(caret_.Line);
    case Qt::ImCursorPosition:
        return int(caret_.Column);
    case Qt::ImAnchorPosition:
        // An anchor on another line has no index in this one; the caret's column is given instead,
        // as if nothing were selected.
        return int(anchor_.Line == caret_.Line ? anchor_.Column : caret_.Column);
    case Qt::ImCurrentSelection:
        return SelText();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- Mouse -------------------------------------------------------------

void TRichEdit::mousePressEvent(QMouseEvent* event) {
    const TTextPos at = PositionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        MoveCaret(at, event->modifiers() & Qt::ShiftModifier ? Move::Select : Move::Keep);
        dragging_ = true;
    } else if (event->button() == Qt::MiddleButton && !readOnly_) {
        const QClipboard* clipboard = QApplication::clipboard();
        if (clipboard->supportsSelection()) {
            // The caret moves first, which drops the selection, so the paste goes in at the click
            // and replaces nothing.
            MoveCaret(at, Move::Keep);
            const QString text = clipboard->text(QClipboard::Selection);
            if (!text.isEmpty())
                ReplaceSelection(text, TTextBuffer::EditKind::Other);
        }
    }
}

void TRichEdit::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_)
        return;
    // Kept for the timer: a mouse held still outside the view sends no more events, yet the
    // scrolling has to go on.
    dragPoint_ = event->position().toPoint();
    MoveCaret(PositionAt(dragPoint_), Move::Select);
    // Held outside the text, the selection goes on growing as the view
    // scrolls towards the mouse.
    if (viewport()->rect().contains(dragPoint_))
        dragScroll_.stop();
    else if (!dragScroll_.isActive())
        dragScroll_.start(50, this);
}

void TRichEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    dragScroll_.stop();
    // Offered once the drag ends, not at each step of it.
    UpdateSelectionClipboard();
}

void TRichEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const TTextPos at = PositionAt(event->position().toPoint());
    // Qt sends a double click in place of the second press, so dragging_ stays false and the
    // release after it does nothing; the selection is offered here instead. Away from a word both
    // ends are the same place and nothing is selected.
    anchor_ = WordStart(at);
    MoveCaret(WordEnd(at), Move::Select);
    UpdateSelectionClipboard();
}

// --- Caret -------------------------------------------------------------

void TRichEdit::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RestartBlink();
}

void TRichEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    caretShown_ = false;
    viewport()->update(CaretRect());
}

// The caret shows at once after each move and blinks only while the text
// has the focus, so an idle window does no work.
void TRichEdit::RestartBlink() {
    caretShown_ = hasFocus();
    // The flash time is a whole cycle, shown and hidden, so each phase gets half: 1000 ms gives
    // 500. With 0 the caret stays steady. Starting again at each move keeps it from vanishing
    // while typing.
    const int flash = QApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void TRichEdit::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        viewport()->update(CaretRect());
    } else if (event->timerId() == dragScroll_.timerId()) {
        const QRect area = viewport()->rect();
        QScrollBar* vertical = verticalScrollBar();
        if (dragPoint_.y() < area.top())
            vertical->setValue(vertical->value() - 1);
        else if (dragPoint_.y() > area.bottom())
            vertical->setValue(vertical->value() + 1);
        // Taken after the scroll bar moved, so the point is read against the lines now in view;
        // ScrollCaret then follows sideways as well.
        MoveCaret(PositionAt(dragPoint_), Move::Select);
        ScrollCaret();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

} // namespace platform
