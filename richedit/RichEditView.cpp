// How the text control lays its text out, paints it and prints it.

#include "richedit/RichEdit.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <cmath>

namespace platform {

namespace {

// Control characters have no glyph of their own: they show as their
// picture, so a byte that is in the file is seen on the screen too.
bool isControl(QChar c) {
    // A tab is in this range too, so callers test for it first.
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

QChar picture(QChar c) {
    // Unicode's control pictures lie in the same order from U+2400, so 0x01 shows as U+2401; DEL
    // has its own at U+2421. The codes from 0x80 to 0x9F have none and share the replacement
    // character.
    if (c.unicode() < 0x20)
        return QChar(0x2400 + c.unicode());
    if (c.unicode() == 0x7F)
        return QChar(0x2421);
    return QChar(QChar::ReplacementCharacter);
}

// What a line shows on paper: tabs as blanks, controls as their pictures.
QString shownOnPaper(const QString& line) {
    QString shown;
    shown.reserve(line.size());
    for (const QChar c : line) {
        // Each character adds one cell, so the size so far is the column. With a TabWidth of 4, a
        // tab after 3 characters adds 1 blank and after 4 adds 4, so never none.
        if (c == '\t')
            shown += QString(TTextBuffer::TabWidth - shown.size() % TTextBuffer::TabWidth, ' ');
        else
            shown += isControl(c) ? picture(c) : c;
    }
    return shown;
}

} // namespace

void TRichEdit::UpdateMetrics() {
    const QFontMetricsF metrics(font());
    // Kept as a fraction: at 7.8 pixels column 100 lies at 780, where a cell rounded to 8 would
    // put it at 800. The line height is rounded up so that lines do not overlap.
    cellWidth_ = metrics.horizontalAdvance(QLatin1Char('M'));
    lineHeight_ = int(std::ceil(metrics.lineSpacing()));
    ascent_ = int(std::round(metrics.ascent()));
}

qsizetype TRichEdit::FirstVisibleLine() const {
    // The vertical bar counts lines, not pixels; the horizontal one counts pixels.
    return verticalScrollBar()->value();
}

qsizetype TRichEdit::VisibleLines() const {
    // Whole lines, leaving out one cut off at the bottom: with lines of 16, a height of 410 gives
    // 25. At least 1, however low the window.
    return std::max(1, (viewport()->height() - Margin) / lineHeight_);
}

void TRichEdit::UpdateScrollBars() {
    const qsizetype lines = VisibleLines();
    QScrollBar* vertical = verticalScrollBar();
    // The top line stops where the last line is at the bottom: 100 lines with 25 in view give 0 to
    // 75.
    vertical->setRange(0, int(std::max<qsizetype>(0, buffer_.LineCount() - lines)));
    vertical->setPageStep(int(lines));
    vertical->setSingleStep(1);

    const int width = viewport()->width();
    // Both margins, plus a pixel for the caret after the last character of the widest line.
    const int textWidth = int(std::ceil(buffer_.WidestLine() * cellWidth_)) + 2 * Margin + 1;
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, textWidth - width));
    horizontal->setPageStep(width);
    horizontal->setSingleStep(int(std::ceil(cellWidth_)) * 2);
}

QRect TRichEdit::CaretRect() const {
    const QString& line = buffer_.Line(caret_.Line);
    const int x = Margin + int(std::round(TTextBuffer::Columns(line, caret_.Column) * cellWidth_)) -
                  horizontalScrollBar()->value();
    // In viewport coordinates; a caret scrolled out of view gets a place outside the viewport.
    const int y = Margin + int(caret_.Line - FirstVisibleLine()) * lineHeight_;
    return QRect(x, y, 1, lineHeight_);
}

TTextPos TRichEdit::PositionAt(QPoint point) const {
    // Floored, as integer division would round towards zero: with a margin of 4 and lines of 16, y
    // = -1 has to give row -1, not 0, so that a drag above the view reaches the line before.
    const qsizetype row = int(std::floor(double(point.y() - Margin) / lineHeight_));
    const qsizetype line =
        std::clamp<qsizetype>(FirstVisibleLine() + row, 0, buffer_.LineCount() - 1);
    const QString& text = buffer_.Line(line);
    const double x =
        std::max(0.0, (point.x() + horizontalScrollBar()->value() - Margin) / cellWidth_);
    // The caret goes to the nearer edge of the character under the point; a
    // tab's edges are those of all its cells.
    const qsizetype index = TTextBuffer::IndexAt(text, qsizetype(x));
    // Past the end of the line there is no character whose edges could be compared.
    if (index == text.size())
        return {line, index};
    const qsizetype start = TTextBuffer::Columns(text, index);
    const qsizetype end = TTextBuffer::Columns(text, index + 1);
    // For a character in cell 5, x = 5.3 puts the caret before it and 5.5 after it.
    return {line, x - start < end - x ? index : index + 1};
}

void TRichEdit::ScrollCaret() {
    const qsizetype first = FirstVisibleLine();
    const qsizetype lines = VisibleLines();
    if (caret_.Line < first)
        verticalScrollBar()->setValue(int(caret_.Line));
    else if (caret_.Line >= first + lines)
        verticalScrollBar()->setValue(int(caret_.Line - lines + 1));

    QScrollBar* horizontal = horizontalScrollBar();
    const int x = int(
        std::round(TTextBuffer::Columns(buffer_.Line(caret_.Line), caret_.Column) * cellWidth_));
    // Four cells beyond the caret, so that typing at the edge does not scroll at every character.
    // With a slack of 32 and a width of 600, x = 610 moves the view from 0 to 42.
    const int slack = int(std::ceil(cellWidth_ * 4));
    // Takes off the same margins and caret pixel that UpdateScrollBars adds, so the end of the
    // range just reaches the end of the widest line.
    const int width = viewport()->width() - 2 * Margin - 1;
    if (x < horizontal->value())
        horizontal->setValue(std::max(0, x - slack));
    else if (x > horizontal->value() + width)
        horizontal->setValue(x - width + slack);
}

QSize TRichEdit::sizeHint() const {
    return QSize(int(80 * cellWidth_) + 2 * Margin, 25 * lineHeight_ + 2 * Margin);
}

void TRichEdit::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TRichEdit::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Measured first, since the scroll ranges are worked out from the cell and line sizes.
        UpdateMetrics();
        UpdateScrollBars();
        viewport()->update();
    }
}

void TRichEdit::scrollContentsBy(int, int) {
    // Everything in view is painted anew at its new place, as paintEvent reads both scroll bars.
    viewport()->update();
}

// Draws the cells [fromColumn, toColumn) of a line whose top is at y, in
// the painter's pen. Runs of ordinary characters go out in one call;
// controls and tabs are placed cell by cell so the columns stay true.
void TRichEdit::DrawLine(QPainter& painter, qsizetype line, int y, qsizetype fromColumn,
                         qsizetype toColumn) const {
    const QString& text = buffer_.Line(line);
    qsizetype index = TTextBuffer::IndexAt(text, fromColumn);
    // Taken back from the index, because a tab under fromColumn may begin some cells before it.
    qsizetype column = TTextBuffer::Columns(text, index);
    const int baseline = y + ascent_;
    QString run;
    qsizetype runColumn = column;
    const auto flush = [&] {
        if (!run.isEmpty())
            painter.drawText(QPointF(Margin + runColumn * cellWidth_, baseline), run);
        run.clear();
    };
    for (; index < text.size() && column < toColumn; ++index) {
        const QChar c = text.at(index);
        if (c == '\t') {
            flush();
            // On to the next tab stop, at least one cell away. Nothing is drawn, but the next run
            // has to start from here.
            column = (column / TTextBuffer::TabWidth + 1) * TTextBuffer::TabWidth;
            runColumn = column;
        } else if (isControl(c)) {
            flush();
            painter.drawText(QPointF(Margin + column * cellWidth_, baseline), picture(c));
            runColumn = ++column;
        } else {
            run += c;
            ++column;
        }
    }
    // The loop leaves its last run undrawn.
    flush();
}

void TRichEdit::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QRect area = event->rect();
    const int scrolled = horizontalScrollBar()->value();
    const qsizetype first = FirstVisibleLine();
    const qsizetype from = first + std::max(0, (area.top() - Margin) / lineHeight_);
    // One more than the last line touched, as the loop stops before it; a line partly in view is
    // painted too.
    const qsizetype to =
        std::min(buffer_.LineCount(), first + (area.bottom() - Margin) / lineHeight_ + 1);
    const qsizetype fromColumn =
        std::max<qsizetype>(0, qsizetype((area.left() + scrolled - Margin) / cellWidth_));
    const qsizetype toColumn = qsizetype((area.right() + scrolled - Margin) / cellWidth_) + 2;
    const QPalette& colours = palette();
    const TTextPos selFrom = SelectionFrom();
    const TTextPos selTo = SelectionTo();

    // Lets DrawLine work from the text's left edge. The vertical scroll is already in y, which
    // counts from the first line in view.
    painter.translate(-scrolled, 0);
    for (qsizetype line = from; line < to; ++line) {
        const int y = Margin + int(line - first) * lineHeight_;
        painter.setPen(colours.color(QPalette::Text));
        DrawLine(painter, line, y, fromColumn, toColumn);
        if (!HasSelection() || line < selFrom.Line || line > selTo.Line)
            continue;
        // The selected cells, a selected line break as one blank cell, drawn
        // again over their highlight.
        const QString& text = buffer_.Line(line);
        const qsizetype start =
            line == selFrom.Line ? TTextBuffer::Columns(text, selFrom.Column) : 0;
        const qsizetype end = line == selTo.Line ? TTextBuffer::Columns(text, selTo.Column)
                                                 : TTextBuffer::Columns(text, text.size()) + 1;
        const QRectF cells(Margin + start * cellWidth_, y, (end - start) * cellWidth_, lineHeight_);
        painter.save();
        // The clip keeps the highlighted pen inside the selected cells, even where a glyph reaches
        // over its cell; restore takes back both clip and pen.
        painter.setClipRect(cells);
        painter.fillRect(cells, colours.brush(QPalette::Highlight));
        painter.setPen(colours.color(QPalette::HighlightedText));
        DrawLine(painter, line, y, std::max(start, fromColumn), std::min(end, toColumn));
        painter.restore();
    }
    // CaretRect has the scroll taken off already, so the shift must be undone before the caret is
    // drawn over the text.
    painter.resetTransform();
    if (caretShown_ && area.intersects(CaretRect()))
        painter.fillRect(CaretRect(), colours.color(QPalette::Text));
}

bool TRichEdit::Print(QPrinter* printer) const {
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    // The font is fitted to the printer's resolution; cells measured for the screen would break
    // lines and pages in the wrong places.
    const QFont paperFont(font(), painter.device());
    painter.setFont(paperFont);
    const QFontMetricsF metrics(paperFont, painter.device());
    const double cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const double lineSpacing = metrics.lineSpacing();
    // At least 1, or the loop over a long line would not advance.
    const qsizetype columns = std::max<qsizetype>(1, qsizetype(printer->width() / cell));
    const int rows = std::max(1, int(printer->height() / lineSpacing));
    int row = 0;
    for (const QString& line : buffer_.Lines()) {
        const QString shown = shownOnPaper(line);
        // The test for 0 gives an empty line its row. At 80 columns, 170 characters take rows of
        // 80, 80 and 10, and exactly 80 take one.
        for (qsizetype at = 0; at == 0 || at < shown.size(); at += columns) {
            // The page turns when a further row needs it, so a text that just fills a page leaves
            // no blank one behind.
            if (row == rows) {
                printer->newPage();
                row = 0;
            }
            painter.drawText(QPointF(0, row * lineSpacing + metrics.ascent()),
                             shown.mid(at, columns));
            ++row;
        }
    }
    return painter.end();
}

} // namespace platform
