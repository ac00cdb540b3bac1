/*
 * Checks a text editor control from its line store up to its pixels. The first tests work on
 * TTextBuffer alone: replacing, mapping between character offsets and line and column, tab cells,
 * the widest line, searching. The rest drive a shown TRichEdit with keys, mouse and input method
 * events and compare its text, selection, modified flag, clipboard and scroll bars. Positions in
 * the control's tests are offsets into the whole text, where a line break counts as one character.
 * init() builds a new control for each test and each data row, so no undo history or selection
 * carries over.
 */
#include "richedit/RichEdit.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <cmath>

using platform::TRichEdit;
using platform::TTextBuffer;
using platform::TTextPos;

namespace platform {
// Lets QCOMPARE show a position that differs.
char* toString(const TTextPos& pos) {
    // QCOMPARE finds this by the namespace of its argument, so it has to stay in platform. The
    // string is allocated on the heap and QCOMPARE frees it.
    return QTest::toString(QString("(%1, %2)").arg(pos.Line).arg(pos.Column));
}
} // namespace platform

// Needed for TTextPos to be a column of test data, stored and fetched as a QVariant.
Q_DECLARE_METATYPE(platform::TTextPos)

namespace {

// The control's inner margin around the text, in pixels.
constexpr int Margin = 4;

// Splits at '\n' only, so the other kinds of line break are tested through Replace and not here.
// An empty text gives one empty line, and n breaks give n + 1 lines.
TTextBuffer bufferOf(const QString& text) {
    const QStringList lines = text.split('\n');
    TTextBuffer buffer;
    buffer.SetLines({lines.begin(), lines.end()});
    return buffer;
}

QString wholeText(const TTextBuffer& buffer) {
    return buffer.Text({}, buffer.End());
}

// One step of an editing session: keys as for RichEditTest::press, or
// SavedMark for the text being saved; then the text and its modified flag.
struct Step {
    // One item as press() takes it: "G01" is typed letter by letter, "[Ctrl+Z]" is pressed at
    // once. Text and Modified are the state expected right after it.
    QString Keys;
    QString Text;
    bool Modified;
};
// Compared with Keys before anything is pressed; press() would type it as ordinary text, since it
// is not in square brackets.
const QString SavedMark = "<saved>";

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class RichEditTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TRichEdit> edit;

    // The tests measure the view by the same grid the control uses: the width of an 'M' for each
    // cell, which may be a fraction, and a whole number of pixels for each line. If the control
    // measured otherwise, clicks would land in other cells than meant.
    qreal cellWidth() const { return QFontMetricsF(edit->font()).horizontalAdvance('M'); }
    int lineHeight() const { return int(std::ceil(QFontMetricsF(edit->font()).lineSpacing())); }
    // Counts only lines shown in full, below the top margin.
    int visibleLines() const { return (edit->viewport()->height() - Margin) / lineHeight(); }

    // A point of the viewport on a row of the view, at a column that may
    // fall inside a cell: 2.25 is a quarter into the third cell.
    QPoint cellPoint(int row, qreal column) const {
        return QPoint(int(std::round(Margin + column * cellWidth())),
                      Margin + row * lineHeight() + lineHeight() / 2);
    }

    // Each item is typed as text, or pressed as a key sequence when it is
    // in brackets: "[Shift+End]".
    void press(const QStringList& keys) {
        // "[Shift+End]" loses its first and last character and is read as a key sequence. Items of
        // one or two characters are typed as they are, so a bracket can still be entered by
        // itself.
        for (const QString& key : keys)
            if (key.size() > 2 && key.startsWith('[') && key.endsWith(']'))
                QTest::keySequence(edit.get(), QKeySequence(key.mid(1, key.size() - 2)));
            else
                QTest::keyClicks(edit.get(), key);
    }

    void select(qsizetype start, qsizetype length) {
        // The start goes first, since the length is counted from it.
        edit->SetSelStart(start);
        edit->SetSelLength(length);
    }

    // Sends the text as an input method does when a composition is finished, with no key event
    // involved. sendEvent delivers it at once, so the result can be checked on return.
    static void sendCommit(QWidget* to, const QString& commit) {
        QInputMethodEvent event;
        event.setCommitString(commit);
        QApplication::sendEvent(to, &event);
    }

private slots:
    void init() {
        edit = std::make_unique<TRichEdit>();
        edit->resize(400, 300);
        edit->show();
        edit->activateWindow();
        edit->setFocus();
        // Key sequences and focus depend on the window being active, so a test does not begin
        // before it is.
        QVERIFY(QTest::qWaitForWindowActive(edit.get()));
        // The clipboard belongs to the whole application and would otherwise keep what an earlier
        // test copied.
        QApplication::clipboard()->clear();
    }

    void cleanup() { edit.reset(); }

    // --- The line store ------------------------------------------------

    void replaceBreaksAndJoinsLines_data() {
        // Replace takes out the text between from and to, puts inserted in its place and returns
        // where the inserted text ends.
        QTest::addColumn<QString>("before");
        QTest::addColumn<TTextPos>("from");
        QTest::addColumn<TTextPos>("to");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("after");
        QTest::addColumn<TTextPos>("end");
        QTest::newRow("CR LF") << "G01X1" << TTextPos{0, 3} << TTextPos{0, 3} << "\r\n"
                               << "G01\nX1" << TTextPos{1, 0};
        // Each CR with no LF after it is a break of its own: "x", an empty line and "y". The B
        // that followed the caret ends up behind the y, and the end lies between them.
        QTest::newRow("lone CRs") << "AB" << TTextPos{0, 1} << TTextPos{0, 1} << "x\r\ry"
                                  << "Ax\n\nyB" << TTextPos{2, 1};
        QTest::newRow("paragraph and line separators")
            << "" << TTextPos{} << TTextPos{}
            << QString("a") + QChar::ParagraphSeparator + "b" + QChar::LineSeparator + "c"
            << "a\nb\nc" << TTextPos{2, 1};
        // Four breaks, CR LF, CR, LF and CR LF, make five lines, the last two empty. An LF
        // followed by CR LF counts as two breaks.
        QTest::newRow("every break at once") << "" << TTextPos{} << TTextPos{} << "1\r\n2\r3\n\r\n"
                                             << "1\n2\n3\n\n"
                                             << TTextPos{4, 0};
        QTest::newRow("removal over lines")
            << "N1 G00\nN2 G01\nN3 M30" << TTextPos{0, 3} << TTextPos{2, 3} << ""
            << "N1 M30" << TTextPos{0, 3};
        QTest::newRow("removal of a line break") << "A\nB" << TTextPos{0, 1} << TTextPos{1, 0} << ""
                                                 << "AB" << TTextPos{0, 1};
        // What stands before the first place and after the second stays: "a" joins "X" and "Y"
        // joins "c". The end lies after the Y, not after the c.
        QTest::newRow("lines replaced by lines")
            << "a\nbbbbbbbb\nc" << TTextPos{0, 1} << TTextPos{2, 0} << "X\nY"
            << "aX\nYc" << TTextPos{1, 1};
        // The ends are put in order first: "bc\nd" is removed and "-" takes its place, which gives
        // the same as with the ends the other way round.
        QTest::newRow("ends given backwards")
            << "abc\ndef" << TTextPos{1, 1} << TTextPos{0, 1} << "-"
            << "a-ef" << TTextPos{0, 2};
        // Columns past a line's end are taken as that end: column 9 becomes 3 and column 70
        // becomes 3, so "\ndef" is replaced by "!".
        QTest::newRow("ends past the text")
            << "abc\ndef" << TTextPos{0, 9} << TTextPos{1, 70} << "!"
            << "abc!" << TTextPos{0, 4};
    }

    void replaceBreaksAndJoinsLines() {
        QFETCH(QString, before);
        QFETCH(TTextPos, from);
        QFETCH(TTextPos, to);
        QFETCH(QString, inserted);
        QFETCH(QString, after);
        QFETCH(TTextPos, end);
        TTextBuffer buffer = bufferOf(before);
        buffer.CharacterCount(); // the line starts are known before the edit
        QCOMPARE(buffer.Replace(from, to, inserted), end);
        QCOMPARE(wholeText(buffer), after);
        // A text has one line more than it has breaks, and each break counts as one character
        // however it was inserted.
        QCOMPARE(buffer.LineCount(), after.count('\n') + 1);
        QCOMPARE(buffer.CharacterCount(), after.size());
        // Every character index maps to a place in the new lines and back.
        for (qsizetype offset = 0; offset <= after.size(); ++offset) {
            // Goes through every offset including the one after the last character. Line starts
            // that were not brought up to date by the edit would fail here, even where the text
            // itself came out right.
            const TTextPos pos = buffer.Position(offset);
            QVERIFY2(pos.Line < buffer.LineCount() && pos.Column <= buffer.Line(pos.Line).size(),
                     qPrintable(QString("offset %1").arg(offset)));
            QCOMPARE(buffer.Offset(pos), offset);
            QCOMPARE(buffer.Text({}, pos), after.left(offset));
        }
    }

    void offsetsAndPositionsAreClamped_data() {
        // The text has 7 characters: "ab" at 0 and 1, breaks at 2 and 3, "cde" from 4 to 6. Offset
        // 7 is the place after the last one.
        QTest::addColumn<qsizetype>("offset");
        QTest::addColumn<TTextPos>("pos");
        // In "ab\n\ncde".
        QTest::newRow("before the text") << qsizetype(-5) << TTextPos{0, 0};
        // The place before a break is the end of its line, and the one after it the start of the
        // next.
        QTest::newRow("a line end") << qsizetype(2) << TTextPos{0, 2};
        QTest::newRow("an empty line") << qsizetype(3) << TTextPos{1, 0};
        QTest::newRow("a line start") << qsizetype(4) << TTextPos{2, 0};
        QTest::newRow("the end") << qsizetype(7) << TTextPos{2, 3};
        QTest::newRow("past the end") << qsizetype(70) << TTextPos{2, 3};
    }

    void offsetsAndPositionsAreClamped() {
        QFETCH(qsizetype, offset);
        QFETCH(TTextPos, pos);
        const TTextBuffer buffer = bufferOf("ab\n\ncde");
        QCOMPARE(buffer.Position(offset), pos);
        // For -5 and 70 the way back cannot give the number put in; it gives 0 or 7, the nearest
        // end of the text.
        QCOMPARE(buffer.Offset(pos), std::clamp<qsizetype>(offset, 0, 7));
        QCOMPARE(buffer.Offset({pos.Line, pos.Column + 10}), buffer.Offset({pos.Line, 99}));
        // A line past the last one is taken as the last, but its column still counts: column 0
        // gives 4, the start of "cde", not the end of the text.
        QCOMPARE(buffer.Offset({9, 0}), 4);
        QCOMPARE(buffer.Offset({-1, -1}), 0);
    }

    void textBetweenTwoPlaces() {
        const TTextBuffer buffer = bufferOf("N1 G00\n\nN3 M30");
        QCOMPARE(buffer.Text({0, 3}, {2, 2}), QString("G00\n\nN3"));
        // The two places may come in either order and give the same text.
        QCOMPARE(buffer.Text({2, 2}, {0, 3}), QString("G00\n\nN3"));
        QCOMPARE(buffer.Text({2, 1}, {2, 5}), QString("3 M3"));
        // From the end of one line to the start of the next lies the break alone.
        QCOMPARE(buffer.Text({0, 6}, {1, 0}), QString("\n"));
        QCOMPARE(buffer.Text({-3, 0}, {8, 8}), QString("N1 G00\n\nN3 M30"));
    }

    void tabsTakeCellsUpToTheNextStop_data() {
        QTest::addColumn<QString>("line");
        // Tab stops are 8 cells apart. In "ab\tc\t" the first tab fills cells 2 to 7, c takes cell
        // 8 and the second tab reaches up to 16.
        QTest::addColumn<QList<qsizetype>>("columns"); // after each character
        QTest::newRow("no tab") << "G01" << QList<qsizetype>{1, 2, 3};
        QTest::newRow("leading tab") << "\tX" << QList<qsizetype>{8, 9};
        QTest::newRow("tab after text") << "ab\tc\t" << QList<qsizetype>{1, 2, 8, 9, 16};
        // A tab that begins on a stop still moves on to the next one and takes 8 cells, from 8 to
        // 16; it never has no width.
        QTest::newRow("tab on a stop")
            << "abcdefgh\tX" << QList<qsizetype>{1, 2, 3, 4, 5, 6, 7, 8, 16, 17};
        QTest::newRow("two tabs") << "\t\t" << QList<qsizetype>{8, 16};
    }

    void tabsTakeCellsUpToTheNextStop() {
        QFETCH(QString, line);
        QFETCH(QList<qsizetype>, columns);
        // With end, this bounds the cells of one character: one cell for a letter, up to eight for
        // a tab.
        qsizetype start = 0; // of the character's cells
        for (qsizetype index = 0; index < line.size(); ++index) {
            const qsizetype end = columns[index];
            QCOMPARE(TTextBuffer::Columns(line, index + 1), end);
            // Every cell a character takes leads back to it.
            for (qsizetype column = start; column < end; ++column)
                QCOMPARE(TTextBuffer::IndexAt(line, column), index);
            start = end;
        }
        // A count beyond the line gives the width of the whole line, and a cell beyond it the
        // index after its last character.
        QCOMPARE(TTextBuffer::Columns(line, line.size() + 5), start);
        QCOMPARE(TTextBuffer::IndexAt(line, start), line.size());
        QCOMPARE(TTextBuffer::IndexAt(line, start + 40), line.size());
    }

    void widestLineFollowsEdits_data() {
        // Width is counted in cells. The rows cover both ways the maximum can change: another line
        // growing past it, and the widest line itself shrinking so that a different one has to be
        // found.
        QTest::addColumn<QString>("before");
        QTest::addColumn<TTextPos>("from");
        QTest::addColumn<TTextPos>("to");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<qsizetype>("widest");
        QTest::newRow("a short line grows past it")
            << "abcd\nab" << TTextPos{1, 2} << TTextPos{1, 2} << "cdefg" << qsizetype(7);
        // The tab goes in front of "ab" and fills 8 cells, so the line is 8 + 2 = 10 wide though
        // it has only three characters.
        QTest::newRow("a tab grows a line")
            << "abcd\nab" << TTextPos{1, 0} << TTextPos{1, 0} << "\t" << qsizetype(10);
        QTest::newRow("the widest line shortened")
            << "abcdefgh\nabc" << TTextPos{0, 2} << TTextPos{0, 8} << "" << qsizetype(3);
        QTest::newRow("the widest line broken in two")
            << "abcdefgh\nabc" << TTextPos{0, 4} << TTextPos{0, 4} << "\n"
            << qsizetype(4);
        // "abcdefgh" turns into "ax" and "yh", so the untouched "abc" with 3 is now the widest.
        QTest::newRow("the widest line replaced by lines")
            << "abcdefgh\nabc" << TTextPos{0, 1} << TTextPos{0, 7} << "x\ny" << qsizetype(3);
        QTest::newRow("the widest line removed")
            << "a\nabcdefgh\nabc" << TTextPos{0, 1} << TTextPos{1, 8} << "" << qsizetype(3);
        QTest::newRow("two lines joined")
            << "abcd\nefg" << TTextPos{0, 4} << TTextPos{1, 0} << "" << qsizetype(7);
    }

    void widestLineFollowsEdits() {
        QFETCH(QString, before);
        QFETCH(TTextPos, from);
        QFETCH(TTextPos, to);
        QFETCH(QString, inserted);
        QFETCH(qsizetype, widest);
        TTextBuffer buffer = bufferOf(before);
        // Asked for before the edit on purpose: the value may be kept, and it is then the edit
        // that has to correct it.
        const qsizetype widestBefore = buffer.WidestLine(); // known before the edit
        buffer.Replace(from, to, inserted);
        QCOMPARE(buffer.WidestLine(), widest);
        TTextPos undone;
        // Both places Undo reports go into the same variable, as only the width matters here.
        // Taking the edit back must restore the old width as well.
        QVERIFY(buffer.Undo(undone, undone));
        QCOMPARE(buffer.WidestLine(), widestBefore);
    }

    void findInTheLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("what");
        QTest::addColumn<qsizetype>("start");
        QTest::addColumn<qsizetype>("length"); // -1: to the end
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<qsizetype>("found");
        // The result is an offset into the whole text, or -1 when nothing is found.
        QTest::newRow("first on a line")
            << "G01 X1 G01"
            << "G01" << qsizetype(0) << qsizetype(-1) << false << false << qsizetype(0);
        // The search starts at offset 1, within the first G01, which therefore no longer counts;
        // the next one begins at 7.
        QTest::newRow("from inside a match")
            << "G01 X1 G01"
            << "G01" << qsizetype(1) << qsizetype(-1) << false << false << qsizetype(7);
        QTest::newRow("on a later line")
            << "N1\nN2\nN3"
            << "N3" << qsizetype(1) << qsizetype(-1) << false << false << qsizetype(6);
        QTest::newRow("overlapping")
            << "aaaa"
            << "aa" << qsizetype(1) << qsizetype(-1) << false << false << qsizetype(1);
        QTest::newRow("case ignored")
            << "g01 G01"
            << "G01" << qsizetype(0) << qsizetype(-1) << false << false << qsizetype(0);
        QTest::newRow("case matched")
            << "g01 G01"
            << "G01" << qsizetype(0) << qsizetype(-1) << false << true << qsizetype(4);
        // A digit or underscore after X1 makes it part of a longer word, a comma does not, so the
        // match is the one at 8.
        QTest::newRow("whole word")
            << "X10 X1_ X1, X1"
            << "X1" << qsizetype(0) << qsizetype(-1) << true << false << qsizetype(8);
        QTest::newRow("whole word at the line end")
            << "X10\nX1"
            << "X1" << qsizetype(0) << qsizetype(-1) << true << false << qsizetype(4);
        // Text with a break in it has to match the end of one line and the start of the next. From
        // offset 1 the first occurrence is already past, and the second begins at 5.
        QTest::newRow("over a line break")
            << "A1\nX A1\nX"
            << "A1\nX" << qsizetype(1) << qsizetype(-1) << false << false << qsizetype(5);
        // The break at 1 is followed by "b" and a break, but then by c. The search has to give
        // that up and begin again, to match from the break at 5.
        QTest::newRow("over whole lines")
            << "a\nb\nc\nb\nd"
            << "\nb\nd" << qsizetype(0) << qsizetype(-1) << false << false << qsizetype(5);
        // CR LF in the text sought stands for one line break, the same as in text inserted.
        QTest::newRow("over a break, case ignored")
            << "ab\nCD"
            << "AB\r\ncd" << qsizetype(0) << qsizetype(-1) << false << false << qsizetype(0);
        QTest::newRow("not over a break inside a line")
            << "A1Z\nX"
            << "A1\nX" << qsizetype(0) << qsizetype(-1) << false << false << qsizetype(-1);
        // Both places fail as whole words: the A1 at 1 has an X before it, and the match at 6 has
        // a Y after it.
        QTest::newRow("over a break, whole word")
            << "XA1\nX A1\nXY"
            << "A1\nX" << qsizetype(0) << qsizetype(-1) << true << false << qsizetype(-1);
        // The whole match has to lie in the range: G02 runs from 4 to 7, and the range ends at 6.
        QTest::newRow("range ends inside the match")
            << "G01 G02"
            << "G02" << qsizetype(0) << qsizetype(6) << false << false << qsizetype(-1);
        QTest::newRow("range ends with the match")
            << "G01 G02"
            << "G02" << qsizetype(0) << qsizetype(7) << false << false << qsizetype(4);
        QTest::newRow("start at the end")
            << "G01"
            << "G01" << qsizetype(3) << qsizetype(-1) << false << false << qsizetype(-1);
        // refusing a start beyond the text also covers the length the test works out for it, 3 - 9
        // = -6.
        QTest::newRow("start past the end")
            << "G01"
            << "G01" << qsizetype(9) << qsizetype(-1) << false << false << qsizetype(-1);
        QTest::newRow("nothing to find")
            << "G01"
            << "" << qsizetype(0) << qsizetype(-1) << false << false << qsizetype(-1);
    }

    void findInTheLines() {
        QFETCH(QString, text);
        QFETCH(QString, what);
        QFETCH(qsizetype, start);
        QFETCH(qsizetype, length);
        QFETCH(bool, wholeWord);
        QFETCH(bool, matchCase);
        QFETCH(qsizetype, found);
        const TTextBuffer buffer = bufferOf(text);
        // A length of -1 in the rows stands for the rest of the text after start.
        if (length < 0)
            length = text.size() - start;
        QCOMPARE(buffer.Find(what, start, length, wholeWord, matchCase), found);
    }

    void findAfterLinesWereRemoved() {
        TTextBuffer buffer = bufferOf("N1\nN2\nN3\nN4 G01 X1");
        // This first search makes the buffer work out its line starts, so those of the removed
        // lines are known when the edit comes. X1 stands at 16 here.
        QCOMPARE(buffer.Find("X1", 0, buffer.CharacterCount(), false, false), 16);
        buffer.Replace({0, 2}, {3, 2}, "");
        QCOMPARE(wholeText(buffer), QString("N1 G01 X1"));
        // The four lines are now one of 9 characters and the range from 4 covers it to the end. An
        // old line start would give a wrong offset or no match.
        QCOMPARE(buffer.Find("X1", 4, 5, false, false), 7);
    }

    // --- Undo ----------------------------------------------------------

    void undoAndRedoFollowTheEdits_data() {
        // Each step is checked as soon as it is taken, so a row also shows how the control groups
        // edits: letters typed in a row are one step of undo.
        QTest::addColumn<QList<Step>>("steps");
        // The clipboard holds " X5".
        QTest::newRow("typing undone together, a paste alone")
            << QList<Step>{{"G01", "G01", true},
                           {"[Ctrl+V]", "G01 X5", true},
                           {"[Ctrl+Z]", "G01", true},
                           {"[Ctrl+Z]", "", false},
                           {"[Ctrl+Shift+Z]", "G01", true},
                           {"[Ctrl+Shift+Z]", "G01 X5", true},
                           {"[Ctrl+Shift+Z]", "G01 X5", true}};
        // The Return, the X after it and the Backspace each take one undo. None of them merges
        // with its neighbours, although G01 before them is one step.
        QTest::newRow("a line break and a backspace undone alone")
            << QList<Step>{{"G01", "G01", true},         {"[Return]", "G01\n", true},
                           {"X", "G01\nX", true},        {"[Backspace]", "G01\n", true},
                           {"[Ctrl+Z]", "G01\nX", true}, {"[Ctrl+Z]", "G01\n", true},
                           {"[Ctrl+Z]", "G01", true}};
        // Replacing the selected c by x and typing the y after it are one step, so a single undo
        // brings "abc" back.
        QTest::newRow("typing over a selection") << QList<Step>{{"abc", "abc", true},
                                                                {"[Shift+Left]", "abc", true},
                                                                {"xy", "abxy", true},
                                                                {"[Ctrl+Z]", "abc", true}};
        QTest::newRow("a new edit drops what could be redone")
            << QList<Step>{{"ab", "ab", true},
                           {"[Ctrl+Z]", "", false},
                           {"c", "c", true},
                           {"[Ctrl+Shift+Z]", "c", true},
                           {"[Ctrl+Z]", "", false}};
        // The c is typed right after "ab" but must not join its step: saving separates them, so
        // that undo can stop at the saved text. Going back further makes the text differ from it
        // again.
        QTest::newRow("undo stops being modified at the saved text")
            << QList<Step>{{"ab", "ab", true},
                           {SavedMark, "ab", false},
                           {"c", "abc", true},
                           {"[Ctrl+Z]", "ab", false},
                           {"[Ctrl+Z]", "", true},
                           {"[Ctrl+Shift+Z]", "ab", false},
                           {"[Ctrl+Shift+Z]", "abc", true}};
        // The saved text was undone and a new edit then dropped it from the redo steps. No undo
        // can reach it any more, so even the empty text stays modified.
        QTest::newRow("the saved text lost by an edit after undo")
            << QList<Step>{{"a", "a", true},
                           {SavedMark, "a", false},
                           {"[Ctrl+Z]", "", true},
                           {"b", "b", true},
                           {"[Ctrl+Z]", "", true}};
    }

    void undoAndRedoFollowTheEdits() {
        QFETCH(QList<Step>, steps);
        QApplication::clipboard()->setText(" X5");
        // Set up before the first step, so it holds each signal until the loop below takes it out.
        QSignalSpy changes(edit.get(), &TRichEdit::ModificationChanged);
        bool modified = false;
        for (const Step& step : steps) {
            if (step.Keys == SavedMark)
                edit->SetModified(false);
            else
                press({step.Keys});
            // Text and flag are checked after every step, not only at the end, so a failure shows
            // at the step that caused it.
            QCOMPARE(edit->Text(), step.Text);
            QCOMPARE(edit->IsModified(), step.Modified);
            // The window learns of every change of the flag, and only of those.
            if (step.Modified != modified)
                QCOMPARE(changes.takeFirst(), QVariantList{step.Modified});
            QCOMPARE(changes.size(), 0);
            modified = step.Modified;
        }
    }

    // --- Keyboard ------------------------------------------------------

    void keysEditAndMove_data() {
        // The caret is put at the given offset before the keys. The expected selection is given by
        // its lower end and its length, whichever way it was made.
        QTest::addColumn<QString>("before");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("after");
        QTest::addColumn<qsizetype>("selStart");
        QTest::addColumn<qsizetype>("selLength");
        QTest::newRow("typing") << "G01 X1" << qsizetype(4) << QStringList{"Y2 "} << "G01 Y2 X1"
                                << qsizetype(7) << qsizetype(0);
        QTest::newRow("Return") << "G01X1" << qsizetype(3) << QStringList{"[Return]"} << "G01\nX1"
                                << qsizetype(4) << qsizetype(0);
        QTest::newRow("Tab") << "X1" << qsizetype(0) << QStringList{"[Tab]"} << "\tX1"
                             << qsizetype(1) << qsizetype(0);
        QTest::newRow("Backspace joins lines")
            << "A\nB" << qsizetype(2) << QStringList{"[Backspace]"} << "AB" << qsizetype(1)
            << qsizetype(0);
        QTest::newRow("Delete joins lines") << "A\nB" << qsizetype(1) << QStringList{"[Del]"}
                                            << "AB" << qsizetype(1) << qsizetype(0);
        // At either end of the text there is nothing to delete, and the caret has to stay where it
        // is.
        QTest::newRow("Backspace at the start") << "A" << qsizetype(0) << QStringList{"[Backspace]"}
                                                << "A" << qsizetype(0) << qsizetype(0);
        QTest::newRow("Delete at the end")
            << "A" << qsizetype(1) << QStringList{"[Del]"} << "A" << qsizetype(1) << qsizetype(0);
        QTest::newRow("Backspace over a selection")
            << "G01 X10" << qsizetype(7)
            << QStringList{"[Shift+Left]", "[Shift+Left]", "[Backspace]"} << "G01 X" << qsizetype(5)
            << qsizetype(0);
        // The caret goes 3, 2, 1, 2, 3: the break is passed in a single step, from the start of
        // "cd" to the end of "ab".
        QTest::newRow("Left and Right across a line break")
            << "ab\ncd" << qsizetype(3) << QStringList{"[Left]", "[Left]", "[Right]", "[Right]"}
            << "ab\ncd" << qsizetype(3) << qsizetype(0);
        // The selection runs from 1 to 3. Left goes to its start and not one character back from
        // the caret, which would be 2.
        QTest::newRow("Left collapses a selection to its start")
            << "abcd" << qsizetype(1) << QStringList{"[Shift+Right]", "[Shift+Right]", "[Left]"}
            << "abcd" << qsizetype(1) << qsizetype(0);
        // The caret stops at offset 9, the end of "ab", but column 5 is remembered: the third line
        // starts at 10, so it ends at 15.
        QTest::newRow("Down keeps the column over a short line")
            << "abcdef\nab\nabcdef" << qsizetype(5) << QStringList{"[Down]", "[Down]"}
            << "abcdef\nab\nabcdef" << qsizetype(15) << qsizetype(0);
        QTest::newRow("Up keeps the column over a short line")
            << "abcdef\nab\nabcdef" << qsizetype(15) << QStringList{"[Up]", "[Up]"}
            << "abcdef\nab\nabcdef" << qsizetype(5) << qsizetype(0);
        // After the tab the caret stands at cell 8, although it has passed one character only. The
        // second line starts at 3, and 3 + 8 = 11.
        QTest::newRow("Down keeps the screen column past a tab")
            << "\tX\nabcdefghij" << qsizetype(1) << QStringList{"[Down]"} << "\tX\nabcdefghij"
            << qsizetype(11) << qsizetype(0);
        // Typing x puts the caret in column 3, and that replaces the remembered column 5. The last
        // line now starts at 11, so the result is 14 and not 16.
        QTest::newRow("typing sets a new column for Down")
            << "abcdef\nab\nabcdef" << qsizetype(5) << QStringList{"[Down]", "x", "[Down]"}
            << "abcdef\nabx\nabcdef" << qsizetype(14) << qsizetype(0);
        QTest::newRow("End and Home") << "ab\ncdef" << qsizetype(4) << QStringList{"[End]"}
                                      << "ab\ncdef" << qsizetype(7) << qsizetype(0);
        QTest::newRow("Home") << "ab\ncdef" << qsizetype(5) << QStringList{"[Home]"} << "ab\ncdef"
                              << qsizetype(3) << qsizetype(0);
        QTest::newRow("Ctrl+End") << "ab\ncdef" << qsizetype(1) << QStringList{"[Ctrl+End]"}
                                  << "ab\ncdef" << qsizetype(7) << qsizetype(0);
        QTest::newRow("Ctrl+Home") << "ab\ncdef" << qsizetype(5) << QStringList{"[Ctrl+Home]"}
                                   << "ab\ncdef" << qsizetype(0) << qsizetype(0);
        // Shift+End takes the caret from 4 to 7, column 4 of its line, and Shift+Down to column 4
        // of the next, offset 12. The anchor stays at 4, so 8 characters are selected.
        QTest::newRow("Shift+End then Shift+Down")
            << "ab\ncdef\nghijk" << qsizetype(4) << QStringList{"[Shift+End]", "[Shift+Down]"}
            << "ab\ncdef\nghijk" << qsizetype(4) << qsizetype(8);
        // The caret moves 3, 2, 1 around the anchor at 2. On the other side of it the selection
        // starts at the caret.
        QTest::newRow("Shift+Left back over the anchor")
            << "abcd" << qsizetype(2)
            << QStringList{"[Shift+Right]", "[Shift+Left]", "[Shift+Left]"} << "abcd"
            << qsizetype(1) << qsizetype(1);
        QTest::newRow("Ctrl+Shift+Home")
            << "ab\ncdef" << qsizetype(5) << QStringList{"[Ctrl+Shift+Home]"} << "ab\ncdef"
            << qsizetype(0) << qsizetype(5);
        QTest::newRow("Ctrl+A then typing")
            << "N1\nN2" << qsizetype(2) << QStringList{"[Ctrl+A]", "M30"} << "M30" << qsizetype(3)
            << qsizetype(0);
        // The caret ends at 7, the end of the first line, so moving by words stops at a line break
        // too.
        QTest::newRow("Ctrl+Right and Ctrl+Left by words")
            << "G01 X10\nY5" << qsizetype(0)
            << QStringList{"[Ctrl+Right]", "[Ctrl+Right]", "[Ctrl+Right]", "[Ctrl+Left]"}
            << "G01 X10\nY5" << qsizetype(7) << qsizetype(0);
        QTest::newRow("Ctrl+Backspace deletes a word")
            << "G01 X10" << qsizetype(7) << QStringList{"[Ctrl+Backspace]"} << "G01 "
            << qsizetype(4) << qsizetype(0);
        QTest::newRow("a Ctrl key types nothing") << "ab" << qsizetype(1) << QStringList{"[Ctrl+K]"}
                                                  << "ab" << qsizetype(1) << qsizetype(0);
    }

    void keysEditAndMove() {
        QFETCH(QString, before);
        QFETCH(qsizetype, caret);
        QFETCH(QStringList, keys);
        QFETCH(QString, after);
        QFETCH(qsizetype, selStart);
        QFETCH(qsizetype, selLength);
        // Setting the text comes first, as the caret's offset refers to it.
        edit->SetText(before);
        edit->SetSelStart(caret);
        press(keys);
        QCOMPARE(edit->Text(), after);
        QCOMPARE(edit->SelStart(), selStart);
        QCOMPARE(edit->SelLength(), selLength);
    }

    void clipboardKeys_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("clipboardAfter");
        // The caret starts at the end of the first line.
        QTest::newRow("Ctrl+C over a line break")
            << "G01\nX10"
            << "" << QStringList{"[Shift+Down]", "[Ctrl+C]"} << "G01\nX10"
            << "\nX10";
        QTest::newRow("Ctrl+X") << "G01 X10"
                                << "" << QStringList{"[Shift+Home]", "[Ctrl+X]"} << ""
                                << "G01 X10";
        // The text takes single line breaks, while the clipboard itself is left as it was, CR LF
        // included.
        QTest::newRow("Ctrl+V of lines ending in CR LF")
            << "N1"
            << "\r\nN2\r\nN3" << QStringList{"[Ctrl+V]"} << "N1\nN2\nN3"
            << "\r\nN2\r\nN3";
        QTest::newRow("Ctrl+V over a selection")
            << "G01 X10"
            << "Y" << QStringList{"[Shift+Left]", "[Shift+Left]", "[Ctrl+V]"} << "G01 XY"
            << "Y";
        // With nothing selected, cutting must not empty the clipboard of what it held.
        QTest::newRow("Ctrl+X with nothing selected") << "G01"
                                                      << "kept" << QStringList{"[Ctrl+X]"} << "G01"
                                                      << "kept";
        QTest::newRow("Ctrl+C with nothing selected") << "G01"
                                                      << "kept" << QStringList{"[Ctrl+C]"} << "G01"
                                                      << "kept";
    }

    void clipboardKeys() {
        QFETCH(QString, before);
        QFETCH(QString, clipboard);
        QFETCH(QStringList, keys);
        QFETCH(QString, after);
        QFETCH(QString, clipboardAfter);
        edit->SetText(before);
        // The length of the first line is also the offset of its end.
        edit->SetSelStart(edit->Buffer().Line(0).size());
        QApplication::clipboard()->setText(clipboard);
        press(keys);
        QCOMPARE(edit->Text(), after);
        QCOMPARE(QApplication::clipboard()->text(), clipboardAfter);
    }

    void pageKeysMoveTheCaretAndTheViewByAPage() {
        QStringList lines;
        for (int n = 0; n < 200; ++n)
            lines << QString("N%1").arg(n);
        edit->SetText(lines.join('\n'));
        // A page is one line less than the view shows, so the last line of one page is the first
        // of the next.
        const int page = visibleLines() - 1;
        QVERIFY(page > 2);
        edit->SetSelStart(edit->Buffer().Offset({2, 1}));
        QScrollBar* vertical = edit->verticalScrollBar();
        for (int pages = 1; pages <= 2; ++pages) {
            QTest::keyClick(edit.get(), Qt::Key_PageDown);
            QCOMPARE(edit->SelStart(), edit->Buffer().Offset({2 + pages * page, 1}));
            QCOMPARE(vertical->value(), pages * page);
        }
        QTest::keyClick(edit.get(), Qt::Key_PageUp, Qt::ShiftModifier);
        QCOMPARE(vertical->value(), page);
        QCOMPARE(edit->SelText(), (lines.mid(2 + page, page).join('\n') + "\nN").mid(1));
    }

    // Beside another field, Tab still types a tab into a text that can be
    // edited; only a read-only text lets it move the focus on.
    void tabTypesATabUnlessReadOnly() {
        QWidget window;
        // The window owns both fields as their parent, so they go with it at the end of the test.
        auto* text = new TRichEdit(&window);
        auto* field = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(text);
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Tab);
        QCOMPARE(text->Text(), QString("\t"));
        QVERIFY(text->hasFocus());

        text->SetReadOnly(true);
        QTest::keyClick(text, Qt::Key_Tab);
        QCOMPARE(text->Text(), QString("\t"));
        QVERIFY(field->hasFocus());
    }

    void readOnlyRefusesEditsButMovesAndCopies() {
        edit->SetText("G01 X10");
        edit->SetSelStart(7);
        // Leaves one step that could be undone, so the Ctrl+Z refused below would have something
        // to take back.
        QTest::keyClicks(edit.get(), "Y");
        // Clears the flag, so that any edit that slipped through would show in it.
        edit->SetModified(false);
        edit->SetReadOnly(true);
        QApplication::clipboard()->setText("pasted");
        press(
            {"Z", "[Return]", "[Tab]", "[Backspace]", "[Ctrl+Backspace]", "[Ctrl+V]", "[Ctrl+Z]"});
        // An input method delivers text without a key event, so it needs a refusal of its own.
        sendCommit(edit.get(), "e");
        QCOMPARE(edit->Text(), QString("G01 X10Y"));
        QVERIFY(!edit->IsModified());
        // Refused keys leave the caret and selection alone.
        QCOMPARE(edit->SelStart(), 8);
        QCOMPARE(edit->SelLength(), 0);

        // Moving and selecting still work, Del and Ctrl+X do not. The cut must not copy either, so
        // the clipboard keeps "pasted".
        press({"[Home]", "[Del]", "[Shift+Right]", "[Shift+Right]", "[Shift+Right]", "[Ctrl+X]"});
        QCOMPARE(edit->Text(), QString("G01 X10Y"));
        QCOMPARE(QApplication::clipboard()->text(), QString("pasted"));
        QCOMPARE(edit->SelText(), QString("G01"));
        press({"[Ctrl+C]"});
        QCOMPARE(QApplication::clipboard()->text(), QString("G01"));

        edit->SetReadOnly(false);
        // The Y typed before the text became read-only can still be undone: the refused keys have
        // left the undo steps alone.
        press({"[Ctrl+Z]"});
        QCOMPARE(edit->Text(), QString("G01 X10"));
    }

    // --- Mouse ---------------------------------------------------------

    void clickPutsTheCaretAtTheNearestCellEdge_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<qreal>("column");
        QTest::addColumn<qsizetype>("caret");
        // In "G01 X10\n\tY5\nM30".
        QTest::newRow("left half of a cell") << 0 << 4.3 << qsizetype(4);
        // The caret goes to the nearer edge of the cell clicked: 4.3 gives 4 and 4.7 gives 5.
        QTest::newRow("right half of a cell") << 0 << 4.7 << qsizetype(5);
        QTest::newRow("left margin") << 0 << -0.5 << qsizetype(0);
        QTest::newRow("past the line end") << 0 << 30.0 << qsizetype(7);
        // The tab takes cells 0 to 7, so its middle is at 4. A click at 3 puts the caret before
        // it, at offset 8, and one at 6 after it, at 9.
        QTest::newRow("left part of a tab") << 1 << 3.0 << qsizetype(8);
        QTest::newRow("right part of a tab") << 1 << 6.0 << qsizetype(9);
        QTest::newRow("after a tab") << 1 << 8.7 << qsizetype(10);
        // A click below the text counts for the last line, in the column clicked: the line starts
        // at 12, and 12 + 1 = 13.
        QTest::newRow("below the last line") << 9 << 1.2 << qsizetype(13);
    }

    void clickPutsTheCaretAtTheNearestCellEdge() {
        QFETCH(int, row);
        QFETCH(qreal, column);
        QFETCH(qsizetype, caret);
        edit->SetText("G01 X10\n\tY5\nM30");
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, cellPoint(row, column));
        QCOMPARE(edit->SelStart(), caret);
        QCOMPARE(edit->SelLength(), 0);
    }

    void shiftClickAndDragSelect() {
        edit->SetText("G01 X10\nG02 Y20\nM30");
        QWidget* view = edit->viewport();
        QTest::mouseClick(view, Qt::LeftButton, {}, cellPoint(0, 4));
        // The plain click before set the anchor at column 4 of the first line; a click with Shift
        // moves only the other end.
        QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, cellPoint(1, 3));
        QCOMPARE(edit->SelText(), QString("X10\nG02"));
        // Shift-clicking before the anchor selects backwards from it.
        QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, cellPoint(0, 1));
        QCOMPARE(edit->SelText(), QString("01 "));

        // A press without Shift sets a new anchor, from which the selection follows the mouse as
        // long as the button is held, over line ends too.
        QTest::mousePress(view, Qt::LeftButton, {}, cellPoint(1, 4));
        QTest::mouseMove(view, cellPoint(1, 6));
        QCOMPARE(edit->SelText(), QString("Y2"));
        QTest::mouseMove(view, cellPoint(2, 2));
        QTest::mouseRelease(view, Qt::LeftButton, {}, cellPoint(2, 2));
        QCOMPARE(edit->SelText(), QString("Y20\nM3"));
        // Without a button held the mouse selects nothing more.
        QTest::mouseMove(view, cellPoint(0, 0));
        QCOMPARE(edit->SelText(), QString("Y20\nM3"));
    }

    void doubleClickSelectsAWord_data() {
        QTest::addColumn<qreal>("column");
        QTest::addColumn<QString>("word");
        // In "G01 X10_A,Y5".
        QTest::newRow("inside a word") << 5.5 << "X10_A";
        QTest::newRow("its first cell") << 4.2 << "X10_A";
        // In the right half of the last cell the nearest edge is the one after the word. A double
        // click goes by the cell it hits and still selects the word.
        QTest::newRow("its last cell") << 8.6 << "X10_A";
        QTest::newRow("the word after a comma") << 10.4 << "Y5";
    }

    void doubleClickSelectsAWord() {
        QFETCH(qreal, column);
        QFETCH(QString, word);
        edit->SetText("N1\nG01 X10_A,Y5");
        // The text is on the second line, so the row has to be found as well as the column.
        QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, cellPoint(1, column));
        QCOMPARE(edit->SelText(), word);
    }

    // --- Input method --------------------------------------------------

    void inputMethodCommitIsTyped() {
        edit->SetText("caf X");
        edit->SetSelStart(3);
        sendCommit(edit.get(), QString::fromUtf8("é"));
        QCOMPARE(edit->Text(), QString::fromUtf8("café X"));
        // Selects the X, which the next text committed must replace, as typing would.
        select(5, 1);
        sendCommit(edit.get(), QString::fromUtf8("ü"));
        QCOMPARE(edit->Text(), QString::fromUtf8("café ü"));
        // Only a composition in progress, with nothing committed: it must not enter the text.
        QInputMethodEvent composing("´", {});
        QApplication::sendEvent(edit.get(), &composing);
        QCOMPARE(edit->Text(), QString::fromUtf8("café ü"));
        QVERIFY(edit->inputMethodQuery(Qt::ImEnabled).toBool());
    }

    // --- Scrolling -----------------------------------------------------

    void scrollingKeepsTheCaretInView() {
        QStringList lines;
        for (int n = 0; n < 10000; ++n)
            lines << QString("N%1 G01 X%1").arg(n);
        // This line is far wider than the others, so it alone sets the horizontal range, and it
        // lies well away from the lines first shown.
        lines[5000] = QString(500, 'X');
        edit->SetText(lines.join('\n'));
        const int visible = visibleLines();
        QScrollBar* vertical = edit->verticalScrollBar();
        QScrollBar* horizontal = edit->horizontalScrollBar();
        // The last line shows at the bottom of the range, and no further.
        QCOMPARE(vertical->maximum(), 10000 - visible);

        edit->SetSelStart(edit->Buffer().Offset({9000, 2}));
        edit->ScrollCaret();
        // ScrollCaret has to bring the line into view; on which row it appears is left open.
        QVERIFY2(vertical->value() <= 9000 && 9000 < vertical->value() + visible,
                 qPrintable(QString::number(vertical->value())));
        edit->SetSelStart(edit->Buffer().Offset({10, 0}));
        edit->ScrollCaret();
        // Coming from below, the view scrolls only as far as needed, so the caret's line is the
        // top one.
        QCOMPARE(vertical->value(), 10);
        // A click lands on the line shown there, not on the one scrolled away.
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, cellPoint(1, 2.2));
        QCOMPARE(edit->SelStart(), edit->Buffer().Offset({11, 2}));

        // The widest line sets the horizontal range and can be reached.
        const int textWidth = int(std::ceil(500 * cellWidth())) + 2 * Margin;
        // Scrolled fully to the right, the view has to reach the end of 500 cells and the margin
        // on both sides.
        QVERIFY(horizontal->maximum() + edit->viewport()->width() >= textWidth);
        edit->SetSelStart(edit->Buffer().Offset({5000, 500}));
        edit->ScrollCaret();
        // The place of the caret in the view: its place in the text less what is scrolled away to
        // the left.
        const int caretX = Margin + int(std::round(500 * cellWidth())) - horizontal->value();
        QVERIFY2(caretX >= 0 && caretX < edit->viewport()->width(),
                 qPrintable(QString::number(caretX)));
        QVERIFY(vertical->value() <= 5000 && 5000 < vertical->value() + visible);
        QTest::keyClick(edit.get(), Qt::Key_Home);
        // Back at the line's start the margin has to show again too, so the value is exactly 0.
        QCOMPARE(horizontal->value(), 0);

        QTest::keyClick(edit.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(vertical->value(), vertical->maximum());
        // Breaking the long line narrows the text.
        edit->SetSelStart(edit->Buffer().Offset({5000, 250}));
        // Two lines of 250 cells remain, and the range must shrink below 300 cells. A width kept
        // from the long line would leave it near 500 less the view.
        QTest::keyClick(edit.get(), Qt::Key_Return);
        QVERIFY2(horizontal->maximum() < 300 * cellWidth(),
                 qPrintable(QString::number(horizontal->maximum())));
    }

    // --- Painting ------------------------------------------------------

    void textIsPaintedInItsCells() {
        // The caret waits on the last, empty line, away from the rows read.
        edit->SetText(QString("\tX\niiiiiiiiX\n") + QChar(1) + "\n\n");
        edit->SetSelStart(edit->Buffer().CharacterCount());
        // Takes the picture of the viewport alone, so x and y in it are the coordinates that the
        // margin and cells are counted from.
        const QImage image = edit->viewport()->grab().toImage();
        const QRgb paper = edit->palette().color(QPalette::Base).rgb();
        // First and last x of the pixels of a row that are not paper.
        const auto ink = [&](int row) {
            // Starts as an empty span, with the end at -1, and keeps that when a row has no ink.
            std::pair<int, int> span{image.width(), -1};
            for (int y = Margin + row * lineHeight(); y < Margin + (row + 1) * lineHeight(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != paper)
                        span = {std::min(span.first, x), std::max(span.second, x)};
            return span;
        };
        // The tab leaves cells 0 to 7 blank, so all ink of the row belongs to the X in cell 8. One
        // pixel on either side allows for rounding.
        const auto [tabbedFrom, tabbedTo] = ink(0);
        QVERIFY2(tabbedFrom >= Margin + 8 * cellWidth() - 1 &&
                     tabbedTo <= Margin + 9 * cellWidth() + 1,
                 qPrintable(QString("%1 to %2").arg(tabbedFrom).arg(tabbedTo)));
        // Narrow letters take a whole cell each, as the caret counts them.
        QVERIFY2(std::abs(ink(1).second - tabbedTo) <= 1,
                 qPrintable(QString("%1, not %2").arg(ink(1).second).arg(tabbedTo)));
        // A control character shows in its own cell rather than not at all.
        const int control = ink(2).first;
        // The character with code 1 stands first in its line, so its ink has to begin in cell 0.
        QVERIFY2(control >= Margin && control < Margin + cellWidth(),
                 qPrintable(QString::number(control)));
        // An empty line leaves no ink, which also shows that the rows measured above do not run
        // over into the next.
        QCOMPARE(ink(3).second, -1);
    }
};

TARVELON_TEST_MAIN(RichEditTest)
#include "test_rich_edit.moc"
