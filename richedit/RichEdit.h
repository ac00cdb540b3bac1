#pragma once

#include "richedit/TextBuffer.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>

class QPrinter;

namespace platform {

// The plain-text control of the program editor: one fixed-width font, no
// wrapping, scroll bars, caret and selection, the keyboard and mouse a text
// field answers to, the clipboard, undo. It paints only the lines in view
// and keeps the text as its lines, so a program of a million lines opens,
// scrolls and takes typing as quickly as a short one.
class TRichEdit : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TRichEdit(QWidget* parent = nullptr);

    // Replaces the whole text, caret at the top; nothing to undo, not
    // modified.
    void SetLines(std::vector<QString> lines);
    // The same from one string, whatever its line breaks.
    void SetText(const QString& text);
    // The whole text, line breaks as '\n'.
    QString Text() const;
    const TTextBuffer& Buffer() const { return buffer_; }
    // Empties the text and clears the modified flag.
    void Clear();

    bool IsModified() const { return buffer_.IsModified(); }
    void SetModified(bool modified);
    bool IsReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);

    // Selection as character indexes, each line break counting as one.
    // Setting the start puts the caret there and drops the selection;
    // setting the length selects that many characters from the start.
    qsizetype SelStart() const;
    qsizetype SelLength() const;
    void SetSelStart(qsizetype start);
    void SetSelLength(qsizetype length);
    QString SelText() const;
    void SelectAll();

    void Undo();
    void Redo();
    void CutToClipboard();
    void CopyToClipboard();
    void PasteFromClipboard();
    // Types text in place of the selection, as the keyboard does.
    void InsertText(const QString& text);
    // Replaces the text between two places by text as one edit, which one Undo takes back
    // whatever was typed before it; the caret ends after it.
    void ReplaceText(TTextPos from, TTextPos to, const QString& text);

    // Scrolls the caret into view.
    void ScrollCaret();

    // Prints the whole text on the printer as one job, long lines broken at
    // the page's width; false when the printer could not be started.
    bool Print(QPrinter* printer) const;

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void ModificationChanged(bool modified);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class Move { Keep, Select };

    bool HasSelection() const { return anchor_ != caret_; }
    TTextPos SelectionFrom() const { return std::min(anchor_, caret_); }
    TTextPos SelectionTo() const { return std::max(anchor_, caret_); }
    void MoveCaret(TTextPos to, Move how, bool keepGoalColumn = false);
    void ReplaceSelection(const QString& text, TTextBuffer::EditKind kind);
    void DeleteOr(TTextPos other);
    void AfterEdit(bool wasModified);
    void UpdateSelectionClipboard();
    bool HandleStandardKey(QKeyEvent* event);
    TTextPos WordStart(TTextPos pos) const;
    TTextPos WordEnd(TTextPos pos) const;
    TTextPos PreviousWord(TTextPos pos) const;
    TTextPos NextWord(TTextPos pos) const;

    // Geometry: lines are lineHeight_ apart; every character takes one cell
    // of cellWidth_, tabs up to the next tab stop.
    void UpdateMetrics();
    void UpdateScrollBars();
    qsizetype FirstVisibleLine() const;
    qsizetype VisibleLines() const;
    QRect CaretRect() const;
    TTextPos PositionAt(QPoint point) const;
    void DrawLine(QPainter& painter, qsizetype line, int y, qsizetype fromColumn,
                  qsizetype toColumn) const;
    void RestartBlink();

    TTextBuffer buffer_;
    TTextPos caret_;
    TTextPos anchor_;
    // The column up and down keep to across shorter lines.
    qsizetype goalColumn_ = 0;
    bool readOnly_ = false;
    bool caretShown_ = true;
    bool dragging_ = false;
    QPoint dragPoint_;
    QBasicTimer blink_;
    QBasicTimer dragScroll_;
    qreal cellWidth_ = 8;
    int lineHeight_ = 16;
    int ascent_ = 12;
    static constexpr int Margin = 4;
};

} // namespace platform
