// The journal in the window: what each transfer leaves there, and the History
// window of the Options menu that shows it (the records, sorting, the
// filters, the failed ones marked, a double click into the editor).
#include "app/History.h"
#include "app/HistoryModel.h"
#include "editor/Editeur.h"
#include "journal/Journal.h"
#include "richedit/RichEdit.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The text ends in Z, so it is read as UTC already and toUTC only settles the form. A test that
// compares it with a cell has to go through toLocalTime.
QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Returns the path so that the call can stand where a file name is wanted, as in a record's file.
// A short write stops the whole program through qFatal: the tests would mean nothing without their
// files.
QString write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A journal in a folder of its own, with four transfers on two machines:
// files that are there (the editor opens them), one failed.
class Journal {
public:
    // The folder exists before the journal is opened in it because dir is declared before journal:
    // members are built in the order of their declaration, not of this list.
    Journal() : journal(dir.filePath("journal.sqlite"), false) {
        // The four are added oldest first, so a window showing the newest first must give them in
        // the reverse order, O4000 down to O1000.
        add("/dev/ttyS0", "send", "O1000.iso", 120, 120, "2026-03-01T08:00:05Z", "done", "");
        add("lathe", "receive", "O2000.iso", -1, 3000, "2026-03-02T09:30:00Z", "done", "");
        // The one that failed has the fewest bytes done, 20 of 500, which puts it first when the
        // rows are sorted by bytes though it is neither the oldest nor the newest.
        add("/dev/ttyS0", "send", "O3000.iso", 500, 20, "2026-03-03T10:00:00Z", "line lost",
            "/dev/ttyS0: the line hung up after 20 bytes");
        // The only record with a restart point: the other three leave restartFrom at its default,
        // and their Reprise cell has nothing to show.
        add("lathe", "send", "O4000.iso", 40, 40, "2026-03-04T11:00:00Z", "done", "", "N41200");
        // Waits for the records to be written before the constructor returns, so a window that
        // reads straight away finds all four.
        journal.flush(10000);
    }

    QString path() const { return dir.filePath("journal.sqlite"); }
    QString file(const QString& name) const { return dir.filePath(name); }

    // Keep this above journal. Members are destroyed in the reverse order, so the journal is
    // closed before its folder is removed.
    QTemporaryDir dir;
    TJournal journal;

private:
    void add(const char* machine, const char* direction, const char* name, int64_t announced,
             int64_t done, const char* end, const char* result, const char* reason,
             const char* restartFrom = "") {
        TRecord r;
        r.machine = machine;
        r.direction = direction;
        // The file holds its own name between the percent sign and M30, so a test can tell which
        // one the editor opened: O2000.iso reads "%\nO2000.iso\nM30\n".
        r.file = write(dir.filePath(name), QByteArray("%\n") + name + "\nM30\n");
        r.announced = announced;
        r.done = done;
        r.end = utc(end);
        // Only the end is given. The start is set two seconds before it: O1000 ends at 08:00:05
        // and starts at 08:00:03.
        r.start = r.end.addSecs(-2);
        r.result = result;
        r.reason = reason;
        r.restartFrom = restartFrom;
        journal.record(r);
    }
};

// The files of the rows as the table shows them, top to bottom, by name.
QStringList filesShown(QTableView* table) {
    // Read through the table's own model, so the order and the rows left out are those of the
    // current sort and filters. The path is cut down twice: what follows the last slash,
    // O2000.iso, then what precedes the first dot, O2000.
    QStringList names;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        names << table->model()
                     ->index(row, THistoryModel::Fichier)
                     .data()
                     .toString()
                     .section('/', -1)
                     .section('.', 0, 0);
    return names;
}

// Finds the table by its object name. The callers use the result without a check, so the window
// passed must have a child of that name.
QTableView* tableOf(QWidget* window) {
    return window->findChild<QTableView*>("Table");
}

// The position comes from the header's laid out sections, so the window has to be shown before
// this is called.
void clickHeader(QTableView* table, int column) {
    QHeaderView* header = table->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    // The click goes to the viewport, since a header is a scroll area and takes its mouse events
    // there; the point is worked out in the viewport's coordinates too.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Picks by the item's data and not by its text, so the same call works whatever the language of
// the window.
void choose(QComboBox* box, const QString& data) {
    const int index = box->findData(data);
    // QVERIFY2 returns from this function only. The failure is recorded, but the calling test goes
    // on with the box unchanged.
    QVERIFY2(index >= 0, qPrintable(data));
    box->setCurrentIndex(index);
}

// A server that takes every connection and never says a word: a PostgreSQL
// server hung, or something else on its port. The window's read and the
// journal's writer each connect.
class SilentServer {
public:
    SilentServer() {
        // Port 0 lets the system choose a free one, so tests running side by side don't clash.
        // name() then gives the port really taken.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // Takes all the connections waiting, and keeps the sockets open without reading or
            // writing. To the client the connection has succeeded and the answer is merely late.
            // This runs from the test's event loop, so connections() grows only while that loop
            // turns.
            while (QTcpSocket* socket = server_.nextPendingConnection())
                sockets_ << socket;
        });
    }
    QString name() const { return QString("127.0.0.1:%1").arg(server_.serverPort()); }
    qsizetype connections() const { return sockets_.size(); }

private:
    QTcpServer server_;
    QList<QTcpSocket*> sockets_; // the server's children
};

// Asks the window to read the journal and waits for the rows shown.
bool readShown(THistory& history) {
    // True means that a read has ended, not that it went well: the signal comes for a journal that
    // cannot be read as well. wait() counts only the signals that arrive while it waits, so this
    // relies on the read ending after BtnActualiserClick has returned.
    QSignalSpy shown(&history, &THistory::JournalLu);
    history.BtnActualiserClick();
    return shown.wait(15000);
}

// TLangue is given a function to ask, not a fixed value. The code is captured by copy, so it
// outlives this call. In these tests 1 gives French texts and 2 English ones.
TLangue language(int code) {
    return TLangue([code] { return code; });
}

// A file that cannot be opened reads as empty, so a missing one fails the caller's comparison
// instead of stopping the program.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The settings of a program on the simulated line with its journal there.
QByteArray settingsWithJournal(const QString& journal, int bits = 7) {
    // The journal's section goes last: a key added after it would belong to [Journal] and no
    // longer to the line's settings.
    return lineSettings(bits) + "[Journal]\nJournal=" + journal.toUtf8() + "\n";
}

// Flushes first, so that records still waiting to be written are counted. An error is only
// printed; the caller sees it through the number of records, which it must check before reading
// the first.
QList<TRecord> recorded(TForm1* form) {
    form->Journal().flush(10000);
    QString error;
    const QList<TRecord> records = form->Journal().history({}, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return records;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the rows for the
// test of the same name, which runs once per row. QFETCH finds a column by its name and type, so
// both must match addColumn.
class HistoryWindowTest : public QObject {
    Q_OBJECT

private slots:
    void theRecordsAreShownNewestFirst_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QStringList>("header");
        // Not the whole row but four cells of it, in this order: direction, restart point, bytes
        // and result. They are the ones this test compares in the newest record, O4000.
        QTest::addColumn<QStringList>("firstRow");
        QTest::newRow("French") << 1 << QStringList{"Fin",     "Machine",   "Sens",
                                                    "Fichier", "Programme", "Reprise",
                                                    "Octets",  "Résultat",  "Verrou"}
                                << QStringList{"Envoi", "N41200", "40 / 40", "Fait"};
        QTest::newRow("English") << 2 << QStringList{"End",   "Machine", "Direction",
                                                     "File",  "Program", "Restart",
                                                     "Bytes", "Result",  "Lock"}
                                 << QStringList{"Send", "N41200", "40 / 40", "Done"};
    }
    void theRecordsAreShownNewestFirst() {
        QFETCH(int, langue);
        QFETCH(QStringList, header);
        QFETCH(QStringList, firstRow);
        Journal journal;
        THistory history(language(langue), journal.journal, [](const QString&) {});
        QVERIFY(readShown(history));
        QTableView* table = tableOf(&history);
        QCOMPARE(filesShown(table), (QStringList{"O4000", "O3000", "O2000", "O1000"}));
        QStringList shownHeader;
        // Goes through all the columns of the model, so a column added, removed or moved fails
        // here.
        for (int column = 0; column < table->model()->columnCount(); ++column)
            shownHeader << table->model()->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(shownHeader, header);
        const auto cell = [table](int row, int column) {
            return table->model()->index(row, column).data().toString();
        };
        // Row 0 is O4000, with 40 bytes done of the 40 announced, hence "40 / 40".
        QCOMPARE((QStringList{cell(0, THistoryModel::Sens), cell(0, THistoryModel::Reprise),
                              cell(0, THistoryModel::Octets), cell(0, THistoryModel::Resultat)}),
                 firstRow);
        // A whole program sent or received shows no restart point.
        QCOMPARE(cell(1, THistoryModel::Reprise), QString());
        // The window shows local time, so the expected text is converted the same way and the test
        // holds in any time zone.
        QCOMPARE(cell(0, THistoryModel::Fin),
                 utc("2026-03-04T11:00:00Z").toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
        // A reception announces nothing: its bytes are those stored.
        QCOMPARE(cell(2, THistoryModel::Octets), QString("3000"));
        QCOMPARE(history.findChild<QLabel*>("Nombre")->text(),
                 langue == 1 ? QString("4 transferts") : QString("4 transfers"));
    }

    // A click on a header sorts by its column, a second click the other way.
    void sortingByAColumn_data() {
        // The order expected after the first click is ascending, and the second one is its exact
        // reverse.
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("once");
        QTest::addColumn<QStringList>("twice");
        QTest::newRow("end") << int(THistoryModel::Fin)
                             << QStringList{"O1000", "O2000", "O3000", "O4000"}
                             << QStringList{"O4000", "O3000", "O2000", "O1000"};
        // By the bytes done, as numbers: 3000 after 120.
        QTest::newRow("bytes") << int(THistoryModel::Octets)
                               << QStringList{"O3000", "O4000", "O1000", "O2000"}
                               << QStringList{"O2000", "O1000", "O4000", "O3000"};
        // The names were given in the order of the dates, so this row expects the same lists as
        // the end column.
        QTest::newRow("file") << int(THistoryModel::Fichier)
                              << QStringList{"O1000", "O2000", "O3000", "O4000"}
                              << QStringList{"O4000", "O3000", "O2000", "O1000"};
    }
    void sortingByAColumn() {
        QFETCH(int, column);
        QFETCH(QStringList, once);
        QFETCH(QStringList, twice);
        Journal journal;
        THistory history(language(1), journal.journal, [](const QString&) {});
        // Shown before any click, because clickHeader needs the header laid out to find the middle
        // of a section.
        history.show();
        QVERIFY(readShown(history));
        QTableView* table = tableOf(&history);
        // From another column first: a header clicked again turns its order.
        if (column == THistoryModel::Fin)
            clickHeader(table, THistoryModel::Machine);
        // By now the table is sorted on some other column, so this first click must start from
        // ascending order.
        clickHeader(table, column);
        QCOMPARE(filesShown(table), once);
        clickHeader(table, column);
        QCOMPARE(filesShown(table), twice);
    }

    void filteringByMachineAndDirection_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all") << ""
                             << "" << QStringList{"O4000", "O3000", "O2000", "O1000"};
        QTest::newRow("one machine") << "lathe"
                                     << "" << QStringList{"O4000", "O2000"};
        QTest::newRow("sends") << ""
                               << "send" << QStringList{"O4000", "O3000", "O1000"};
        QTest::newRow("a machine's receptions") << "lathe"
                                                << "receive" << QStringList{"O2000"};
        // This machine has only sends and the receptions are all from the other, so nothing is
        // left: the two filters add up, and an empty table is a valid result.
        QTest::newRow("none") << "/dev/ttyS0"
                              << "receive" << QStringList{};
    }
    void filteringByMachineAndDirection() {
        QFETCH(QString, machine);
        QFETCH(QString, direction);
        QFETCH(QStringList, shown);
        Journal journal;
        THistory history(language(1), journal.journal, [](const QString&) {});
        QVERIFY(readShown(history));
        auto* machines = history.findChild<QComboBox*>("Machine");
        // The list is made from the records read: two machines for four transfers, so a machine
        // appears once however many records it has.
        QCOMPARE(machines->count(), 3); // all, then each machine
        choose(machines, machine);
        choose(history.findChild<QComboBox*>("Sens"), direction);
        QCOMPARE(filesShown(tableOf(&history)), shown);
        // The label counts the rows left by the filters, not the records of the journal. Only 1
        // takes the singular; none left reads "0 transferts".
        QCOMPARE(history.findChild<QLabel*>("Nombre")->text(),
                 shown.size() == 1 ? QString("1 transfert")
                                   : QString("%1 transferts").arg(shown.size()));
        // Read again, the filters stay.
        QVERIFY(readShown(history));
        QCOMPARE(filesShown(tableOf(&history)), shown);
    }

    // A failed transfer shows in red with a warning, its reason as tooltip.
    void aFailedTransferIsMarked() {
        Journal journal;
        THistory history(language(2), journal.journal, [](const QString&) {});
        QVERIFY(readShown(history));
        QAbstractItemModel* model = tableOf(&history)->model();
        // Newest first, row 1 is O3000, whose line was lost, and row 0 is O4000, which ended well.
        const QModelIndex failed = model->index(1, THistoryModel::Resultat);
        const QModelIndex done = model->index(0, THistoryModel::Resultat);
        QCOMPARE(failed.data().toString(), QString("Line lost"));
        QCOMPARE(failed.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QVERIFY(!failed.data(Qt::DecorationRole).value<QIcon>().isNull());
        // Asked of the Machine column on purpose: the reason must show wherever the mouse rests on
        // the row, not only over the result.
        QCOMPARE(model->index(1, THistoryModel::Machine).data(Qt::ToolTipRole).toString(),
                 QString("/dev/ttyS0: the line hung up after 20 bytes"));
        // An invalid value leaves the view its own colour. A successful row must give none, rather
        // than black, which would ignore the palette.
        QVERIFY(!done.data(Qt::ForegroundRole).isValid());
        QVERIFY(!done.data(Qt::DecorationRole).isValid());
        QVERIFY(!done.data(Qt::ToolTipRole).isValid());
    }

    // A journal that cannot be read is said in the window, which stays empty.
    void anUnreadableJournalIsSaid() {
        QTemporaryDir dir;
        // The file is there and can be read, but 4096 times the letter x has no SQLite header. The
        // failure comes from the content and not from a missing file.
        const QString garbage = write(dir.filePath("garbage.sqlite"), QByteArray(4096, 'x'));
        TJournal journal(garbage, false);
        THistory history(language(2), journal, [](const QString&) {});
        // isVisible is false for a label whose window is hidden, whatever the label's own state,
        // so the window is shown first.
        history.show();
        QVERIFY(readShown(history));
        auto* error = history.findChild<QLabel*>("Erreur");
        QVERIFY(error->isVisible());
        QVERIFY2(error->text().startsWith("The journal cannot be read: "),
                 qPrintable(error->text()));
        QCOMPARE(tableOf(&history)->model()->rowCount(), 0);
    }

    // A PostgreSQL server that accepts and then never answers: the window
    // says it is reading while its thread, the line's too, goes on (a timer
    // of the test ticks on at its pace), and then that it cannot read.
    void aServerThatNeverAnswersHoldsNothingUp_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("cannot");
        QTest::newRow("French") << 1 << QString::fromUtf8("Lecture du journal…")
                                << "Le journal ne peut être lu : ";
        QTest::newRow("English") << 2 << QString::fromUtf8("Reading the journal…")
                                 << "The journal cannot be read: ";
    }
    void aServerThatNeverAnswersHoldsNothingUp() {
        QFETCH(int, langue);
        QFETCH(QString, reading);
        QFETCH(QString, cannot);
        SilentServer silent;
        TJournal journal("postgresql://tarvelon@" + silent.name() + "/shop", false);
        THistory history(language(langue), journal, [](const QString&) {});
        history.show();
        // Set up before the read starts, so that an answer come too early would be seen by the
        // check at one second.
        QSignalSpy answered(&history, &THistory::JournalLu);

        constexpr int kTickMs = 50;
        QElapsedTimer clock;
        QList<qint64> ticks;
        QTimer timer;
        timer.setInterval(kTickMs);
        // The timer fires from the event loop of the test's thread, which is the window's too. If
        // the read held that thread, no tick would be noted.
        QObject::connect(&timer, &QTimer::timeout, [&] { ticks << clock.elapsed(); });
        clock.start();
        timer.start();
        history.BtnActualiserClick();
        auto* count = history.findChild<QLabel*>("Nombre");
        // Checked with no event loop turned since the click, so the text must be set by
        // BtnActualiserClick itself.
        QCOMPARE(count->text(), reading);
        // The first second of the read: the server still has said nothing.
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= 1000, 5000);
        QVERIFY2(history.Lisant(), qPrintable(history.findChild<QLabel*>("Erreur")->text()));
        QCOMPARE(answered.size(), 0);
        // Proves that the server was reached. Without it, a connection never made could pass for a
        // server that is silent.
        QVERIFY(silent.connections() > 0);
        // Ticks kept coming: none later than half a second after the one before.
        qint64 previous = 0;
        // Measures the gap between ticks. Ticks at 50, 100 and 700 ms fail: the last gap is 600
        // and the limit is 550. as_const keeps the loop from detaching the list.
        for (const qint64 tick : std::as_const(ticks)) {
            if (tick > 1000)
                break;
            QVERIFY2(tick - previous <= kTickMs + 500,
                     qPrintable(QString("no tick from %1 ms to %2 ms").arg(previous).arg(tick)));
            previous = tick;
        }
        // The loop only sees gaps that end with a tick. This one covers the rest of the second,
        // and the case of no tick at all: previous is then 0, and 1000 is over 550.
        QVERIFY2(1000 - previous <= kTickMs + 500,
                 qPrintable(QString("no tick after %1 ms").arg(previous)));

        // The read has to give up by itself within this time, since the server never closes the
        // connection.
        QVERIFY(answered.wait(30000));
        QVERIFY(!history.Lisant());
        auto* error = history.findChild<QLabel*>("Erreur");
        QVERIFY(error->isVisible());
        QVERIFY2(error->text().startsWith(cannot), qPrintable(error->text()));
        QVERIFY2(error->text().contains(silent.name()), qPrintable(error->text()));
        QCOMPARE(tableOf(&history)->model()->rowCount(), 0);
        // The reading text must be gone after a failure too, replaced by a count of zero.
        QCOMPARE(count->text(), langue == 1 ? QString("0 transferts") : QString("0 transfers"));
    }

    // From the Options menu, in both languages: the window fits the screen
    // and can be resized, and a double click opens the file in the editor.
    void theOptionsMenuOpensItAndADoubleClickEdits_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("title");
        QTest::newRow("French") << 1 << QString::fromUtf8("&Historique…")
                                << "Historique des transferts";
        QTest::newRow("English") << 2 << QString::fromUtf8("&History…") << "Transfer history";
    }
    void theOptionsMenuOpensItAndADoubleClickEdits() {
        QFETCH(int, langue);
        QFETCH(QString, item);
        QFETCH(QString, title);
        // Declared before the program, so it is destroyed after it: the folder, with the journal
        // and the files to edit, stays for as long as the program runs.
        Journal journal;
        Program::writeSettings(lineSettings(7, langue) +
                               "[Journal]\nJournal=" + journal.path().toUtf8() + "\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        auto* history = program.control<QAction>("Historique");
        QVERIFY(history);
        QVERIFY(program.control<QMenu>("Options")->actions().contains(history));
        QCOMPARE(history->text(), item);

        QString shownTitle;
        QStringList shown;
        bool fits = false;
        bool resizable = false;
        QString edited;
        QByteArray editedText;
        // Both windows are described before the trigger that opens the first one. The handlers
        // copy what they see into the locals above, and the test compares them at the end, since a
        // failed check inside a handler would return from the handler only.
        driver.expect([&](QWidget* window) {
            shownTitle = window->windowTitle();
            // Read off the window's thread: the rows come a moment later.
            QTRY_COMPARE(tableOf(window)->model()->rowCount(), 4);
            shown = filesShown(tableOf(window));
            const QRect free = window->screen()->availableGeometry();
            // The frame is compared, title bar included, with the part of the screen that panels
            // and docks leave free.
            fits = free.contains(window->frameGeometry());
            // A window of fixed size has equal minimum and maximum sizes.
            resizable = window->minimumSize() != window->maximumSize();
            // The third row: O2000, received on the lathe. Clicked from the
            // window's own loop: the editor is the driver's next window.
            QMetaObject::invokeMethod(
                window,
                [window] {
                    QTableView* table = tableOf(window);
                    // visualRect answers in the viewport's coordinates, so the clicks below are
                    // sent to the viewport and not to the table.
                    const QRect cell =
                        table->visualRect(table->model()->index(2, THistoryModel::Fichier));
                    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
                    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
                    window->close();
                },
                Qt::QueuedConnection);
        });
        driver.expect([&](QWidget* editor) {
            // Read while the editor is still open, before the close below.
            edited = MainForm->CurrentFileName;
            editedText = editor->findChild<platform::TRichEdit*>("RichEdit1")->Text().toLatin1();
            editor->close();
        });
        history->trigger();
        // Turns the event loop until both windows have been dealt with. The locals the handlers
        // write to must not be compared before that.
        QTRY_COMPARE(driver.pending(), 0);
        QCOMPARE(shownTitle, title);
        QCOMPARE(shown, (QStringList{"O4000", "O3000", "O2000", "O1000"}));
        QVERIFY(fits);
        QVERIFY(resizable);
        QCOMPARE(edited, journal.file("O2000.iso"));
        // The text that Journal::add wrote for this file, so the editor has loaded the file and
        // not just taken its name.
        QCOMPARE(editedText, QByteArray("%\nO2000.iso\nM30\n"));
        QVERIFY(driver.unexpected().isEmpty());
    }

    // Each transfer of the window leaves its record when it ends: the file
    // sent, or where the reception was saved, else the temporary file.
    void aSendFromTheWindowIsRecorded() {
        QTemporaryDir dir;
        // The machine's own name, which every record of this window carries.
        Program::writeSettings(lineSettings(8) + "Machine=Tour 2\n[Journal]\nJournal=" +
                               dir.filePath("journal.sqlite").toUtf8() + "\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        const QByteArray bytes = letters(500);
        const QString path = writeFile(program, "part.bin", bytes);
        // A second of slack here, and another on the end below, lets through times that are kept
        // to the whole second.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        send(program, driver, path);
        // All the bytes on the port is not yet the end of the transfer. The link must also be back
        // at rest before the record is looked for.
        QVERIFY(untilTick(program, [&] { return port.sentBytes().size() == bytes.size(); }));
        QVERIFY(
            untilTick(program, [&] { return program.form()->Link.etat() == TLink::Etat::Repos; }));

        const QList<TRecord> records = recorded(program.form());
        QCOMPARE(records.size(), 1);
        const TRecord& r = records[0];
        QCOMPARE(r.direction, QString("send"));
        QCOMPARE(r.file, path);
        QCOMPARE(r.announced, int64_t(bytes.size()));
        QCOMPARE(r.done, int64_t(bytes.size()));
        QCOMPARE(r.result, QString("done"));
        QCOMPARE(r.format, QString("bin"));
        QCOMPARE(r.machine, QString("Tour 2"));
        // Worked out here from the bytes themselves, as lower case hexadecimal, so it checks what
        // was sent independently of the journal.
        QCOMPARE(r.sha256,
                 QString::fromLatin1(
                     QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        QVERIFY(before <= r.start && r.start <= r.end);
        QVERIFY(r.end <= QDateTime::currentDateTimeUtc().addSecs(1));
    }

    void aReceptionIsRecordedWhereItStays_data() {
        QTest::addColumn<bool>("saved");
        QTest::newRow("saved") << true;
        QTest::newRow("kept in the temporary file") << false;
    }
    void aReceptionIsRecordedWhereItStays() {
        QFETCH(bool, saved);
        QTemporaryDir dir;
        Program::writeSettings(settingsWithJournal(dir.filePath("journal.sqlite")));
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        TForm1* form = program.form();
        const QString target = program.path("O7.iso");
        // Ten bytes, the closing \x13 included. The record must count them all and the file kept
        // must hold them all, that last one too.
        const QByteArray punched = "%\nO7\nM30\n\x13";

        driver.expect(ModalDriver::press("Yes"));
        program.control<QPushButton>("Recevoir")->click();
        QCOMPARE(form->Link.etat(), TLink::Etat::Reception);
        // Set before the bytes are fed, since the end of the reception brings up the question of
        // where to save.
        driver.expect(saved ? ModalDriver::chooseFile(target) : ModalDriver::cancel());
        port.feed(punched);
        QTRY_COMPARE_WITH_TIMEOUT(form->Link.etat(), TLink::Etat::Repos, 10000);
        QTRY_COMPARE(driver.pending(), 0);

        QList<TRecord> records;
        // The link can be at rest before the record exists, so the journal is flushed and read
        // again until the record is there. The list is kept from the last try.
        QTRY_VERIFY((records = recorded(form)).size() == 1);
        QCOMPARE(records[0].direction, QString("receive"));
        QCOMPARE(records[0].file, saved ? target : form->Link.fichierTemp());
        QCOMPARE(records[0].done, int64_t(punched.size()));
        // Cancelling the save changes where the file stays, not the result: the reception itself
        // was complete.
        QCOMPARE(records[0].result, QString("done"));
        QCOMPARE(contents(records[0].file), punched);
        QVERIFY(driver.unexpected().isEmpty());
    }

    // A journal that cannot be written is said in the status line, which
    // the next tick rewrites: a note stays in the status bar while it lasts.
    void aJournalThatCannotBeWrittenIsSaid() {
        QTemporaryDir dir;
        // "blocked" is a plain file, so no folder can be made beneath it. This fails for any user,
        // where a folder without write permission would not stop an administrator.
        const QString blocked = write(dir.filePath("blocked"), "x") + "/sub/journal.sqlite";
        Program::writeSettings(settingsWithJournal(blocked));
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        auto* note = program.control<QLabel>("JournalIndisponible");
        // Waited for, as the note need not be there as soon as the program has started.
        QTRY_VERIFY(note->isVisible());
        QCOMPARE(note->text(), QString("Journal indisponible"));
        // The tooltip must name the path at fault, so that the user knows which setting to look
        // at.
        QVERIFY2(note->toolTip().contains(dir.filePath("blocked")), qPrintable(note->toolTip()));
    }
};

// The include after this line brings in what moc generates for the class. It is needed because
// Q_OBJECT stands in a source file, and it must come after the class.
TARVELON_TEST_MAIN(HistoryWindowTest)
#include "test_history_window.moc"
