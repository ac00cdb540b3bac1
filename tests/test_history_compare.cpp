// The History window's Compare: a program received beside the version sent
// it was compared with, the changed lines marked, Next change going from one
// to the next; only the regions that differ are held.
#include "app/CompareDialog.h"
#include "app/History.h"
#include "journal/Journal.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestMain.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

namespace {

using Genre = TModeleEcarts::Genre;

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

// Lines N10 to N(10 * count), a feed on each.
QByteArray blocks(int count) {
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + ". F200\n";
    return text;
}

TLangue language(int code) {
    return TLangue([code] { return code; });
}

// A row as the table shows it: its mark, then each side's number and text.
struct Shown {
    Genre genre;
    QString line;
};

Shown shown(const QAbstractItemModel* model, int row) {
    const auto at = [&](int column) { return model->index(row, column).data().toString(); };
    const auto genre = Genre(model->index(row, 0).data(TModeleEcarts::GenreRole).toInt());
    return {genre, QString("%1 %2 | %3 %4")
                       .arg(at(TModeleEcarts::NumeroEnvoye), at(TModeleEcarts::Envoye),
                            at(TModeleEcarts::NumeroRecu), at(TModeleEcarts::Recu))
                       .simplified()};
}

} // namespace

class HistoryCompareTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The store of programs sent the window reads: the service's.
        QVERIFY(state.isValid());
        qputenv("STATE_DIRECTORY", state.path().toLocal8Bit());
    }

    // A reception compared with what was sent shows both side by side: a
    // feed changed at the control on one row, a block removed, two added,
    // three lines of context around each, what lies between left out. What
    // the punch changed without meaning to (line ends, % lines, spaces) is
    // not marked. A reception never sent, and a send, have nothing to compare.
    void aReceptionBesideTheVersionSent() {
        const QByteArray sent = "%\nO1234 (FLANGE)\n" + blocks(30) + "M30\n%\n";
        QByteArray received =
            QByteArray(sent)
                .replace("%\n", "")
                .replace("N50 G01 X5. F200", "N50 G01 X5. F120")
                .replace("N150 G01 X15. F200\n", "")
                .replace("N250 G01 X25. F200\n", "N250 G01 X25. F200\nG04 P500\nM01\n")
                .replace("N20 G01", "N20G01")
                .replace("\n", "\r\n");
        write(state.filePath("sent/" + sha256(sent)), sent);
        // A later reception took the file's name: this one's program is its backup.
        const QString file = dir.filePath("received/O1234.iso");
        write(file + ".~1~", received);
        write(file, "%\nO1234\nM30\n%\n");

        TJournal journal(dir.filePath("journal.sqlite"), false);
        TRecord r;
        r.machine = "mill";
        r.end = QDateTime::currentDateTimeUtc();
        r.start = r.end.addSecs(-5);
        r.result = "done";
        r.direction = "send";
        r.file = dir.filePath("O1234.nc");
        r.sha256 = sha256(sent);
        journal.record(r);
        r.end = r.end.addSecs(60);
        r.direction = "receive";
        r.file = file;
        r.sha256 = sha256(received);
        r.compared = "modified +3 -2";
        r.comparedWith = sha256(sent);
        journal.record(r);
        r.end = r.end.addSecs(60);
        r.file = dir.filePath("received/O5678.iso");
        r.sha256 = sha256("%\nO5678\nM30\n%\n");
        r.compared = "new";
        r.comparedWith.clear();
        journal.record(r);
        journal.flush(10000);

        THistory history(language(2), journal, [](const QString&) {});
        QSignalSpy read(&history, &THistory::JournalLu);
        history.show();
        history.BtnActualiserClick();
        QVERIFY(read.wait(10000));
        auto* table = history.findChild<QTableView*>("Table");
        auto* compare = history.findChild<QPushButton*>("BtnComparer");
        QCOMPARE(compare->text(), QString("C&ompare…"));
        QCOMPARE(table->model()->rowCount(), 3);
        // Newest first: the new one, the compared one, the send.
        for (const auto& [row, enabled] :
             QList<std::pair<int, bool>>{{0, false}, {2, false}, {1, true}}) {
            table->setCurrentIndex(table->model()->index(row, 0));
            QCOMPARE(compare->isEnabled(), enabled);
        }

        ModalDriver driver;
        QStringList rows;
        QList<int> visited;
        bool nextAtTheEnd = true;
        QString summary;
        driver.expect([&](QWidget* dialog) {
            auto* view = dialog->findChild<QTableView*>("Table");
            auto* next = dialog->findChild<QPushButton*>("BtnSuivante");
            summary = dialog->findChild<QLabel*>("Resume")->text();
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                const Shown s = shown(view->model(), row);
                rows << QString("%1 %2").arg(int(s.genre)).arg(s.line);
            }
            visited << view->currentIndex().row();
            while (next->isEnabled()) {
                QTest::mouseClick(next, Qt::LeftButton);
                visited << view->currentIndex().row();
            }
            nextAtTheEnd = next->isEnabled();
            dialog->close();
        });
        QTest::mouseClick(compare, Qt::LeftButton);
        QTRY_COMPARE(driver.pending(), 0);
        QVERIFY(driver.unexpected().isEmpty());

        const auto row = [](Genre genre, const char* line) {
            return QString("%1 %2").arg(int(genre)).arg(QString::fromUtf8(line));
        };
        // Lines count in each file: the sent one has its % lines.
        const QStringList expected = {
            row(Genre::Coupure, "⋯ | ⋯"),
            row(Genre::Commun, "4 N20 G01 X2. F200 | 3 N20G01 X2. F200"),
            row(Genre::Commun, "5 N30 G01 X3. F200 | 4 N30 G01 X3. F200"),
            row(Genre::Commun, "6 N40 G01 X4. F200 | 5 N40 G01 X4. F200"),
            row(Genre::Change, "7 N50 G01 X5. F200 | 6 N50 G01 X5. F120"),
            row(Genre::Commun, "8 N60 G01 X6. F200 | 7 N60 G01 X6. F200"),
            row(Genre::Commun, "9 N70 G01 X7. F200 | 8 N70 G01 X7. F200"),
            row(Genre::Commun, "10 N80 G01 X8. F200 | 9 N80 G01 X8. F200"),
            row(Genre::Coupure, "⋯ | ⋯"),
            row(Genre::Commun, "14 N120 G01 X12. F200 | 13 N120 G01 X12. F200"),
            row(Genre::Commun, "15 N130 G01 X13. F200 | 14 N130 G01 X13. F200"),
            row(Genre::Commun, "16 N140 G01 X14. F200 | 15 N140 G01 X14. F200"),
            row(Genre::Retire, "17 N150 G01 X15. F200 |"),
            row(Genre::Commun, "18 N160 G01 X16. F200 | 16 N160 G01 X16. F200"),
            row(Genre::Commun, "19 N170 G01 X17. F200 | 17 N170 G01 X17. F200"),
            row(Genre::Commun, "20 N180 G01 X18. F200 | 18 N180 G01 X18. F200"),
            row(Genre::Coupure, "⋯ | ⋯"),
            row(Genre::Commun, "25 N230 G01 X23. F200 | 23 N230 G01 X23. F200"),
            row(Genre::Commun, "26 N240 G01 X24. F200 | 24 N240 G01 X24. F200"),
            row(Genre::Commun, "27 N250 G01 X25. F200 | 25 N250 G01 X25. F200"),
            row(Genre::Ajoute, "| 26 G04 P500"),
            row(Genre::Ajoute, "| 27 M01"),
            row(Genre::Commun, "28 N260 G01 X26. F200 | 28 N260 G01 X26. F200"),
            row(Genre::Commun, "29 N270 G01 X27. F200 | 29 N270 G01 X27. F200"),
            row(Genre::Commun, "30 N280 G01 X28. F200 | 30 N280 G01 X28. F200"),
            row(Genre::Coupure, "⋯ | ⋯"),
        };
        QCOMPARE(rows, expected);
        QCOMPARE(visited, (QList<int>{4, 12, 20}));
        QVERIFY(!nextAtTheEnd);
        QCOMPARE(summary, QString("3 line(s) added, 2 removed."));
    }

    // Whatever the files' size, the table holds the regions that differ;
    // past its bound it says the rest is left out.
    void onlyTheRegionsThatDifferAreHeld_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("changes");
        QTest::addColumn<bool>("cut");
        const QByteArray large = blocks(100000);
        QTest::newRow("two lines changed in 100,000")
            << large
            << QByteArray(large)
                   .replace("N10 G01 X1. F200", "N10 G01 X1. F100")
                   .replace("N500000 G01 X50000. F200", "N500000 G01 X50000. F100")
            << 1 + 3 + 1 + 3 + 1 + 3 + 1 << 2 << false;
        QTest::newRow("every line changed") << large << QByteArray(large).replace(" F200", " F100")
                                            << TModeleEcarts::kRangeesMax << 1 << true;
        QTest::newRow("identical") << large << large << 0 << 0 << false;
    }
    void onlyTheRegionsThatDifferAreHeld() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, received);
        QFETCH(int, rows);
        QFETCH(int, changes);
        QFETCH(bool, cut);
        QBuffer a(&sent), b(&received);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        TModeleEcarts model(language(2));
        QVERIFY(model.Lire(a, b));
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(model.debuts().size(), changes);
        QCOMPARE(model.tronque(), cut);
    }

private:
    QTemporaryDir dir;
    QTemporaryDir state;
};

TARVELON_TEST_MAIN(HistoryCompareTest)
#include "test_history_compare.moc"
