// The History window's Accept into Programs, Reject, Lock and Unlock: a
// machine's service settings, its Programs folder and its journal as they
// are on disk, the boxes answered as an operator would.
#include "app/History.h"
#include "app/HistoryModel.h"
#include "journal/Journal.h"
#include "journal/Review.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

namespace {

const QByteArray kMaster = "%\nO1234 (FLANGE)\nN10 G01 X1. F200\nM30\n%\n";
const QByteArray kPunched = "%\nO1234 (FLANGE)\nN10 G01 X1. F120\nM30\n%\n";

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A machine's service: its settings in etc/mill.INI, the master O1234.iso
// in Programs, and the journal the window shows: 1 the reception of
// O1234.iso punched back modified, 2 a send, 3 a reception identical to what
// was sent, 4 a reception of a number never sent.
struct Shop {
    QTemporaryDir dir;
    QString programs = dir.filePath("Programs");
    QString master = QDir(dir.path()).canonicalPath() + "/Programs/O1234.iso";
    QString etc = dir.filePath("etc");
    QString settings = etc + "/mill.INI";
    QString journalPath = dir.filePath("journal.sqlite");
    std::unique_ptr<TJournal> journal;

    Shop() {
        writeFile(programs + "/O1234.iso", kMaster);
        writeFile(programs + "/received/O1234.iso", kPunched);
        writeFile(programs + "/received/O5678.iso", "%\nO5678\nM30\n%\n");
        writeFile(settings, "[Service]\nMachine=mill\nPrograms=" + programs.toUtf8() + "\n");
        journal = std::make_unique<TJournal>(journalPath, false);
        const auto add = [&](const char* direction, const QString& file, const QByteArray& bytes,
                             const QString& compared) {
            TRecord r;
            r.machine = "mill";
            r.direction = direction;
            r.file = file;
            r.program = QFileInfo(file).baseName();
            r.done = bytes.size();
            r.sha256 = sha256(bytes);
            r.end = QDateTime::currentDateTimeUtc();
            r.start = r.end.addSecs(-3);
            r.result = "done";
            r.compared = compared;
            journal->record(r);
        };
        add("receive", programs + "/received/O1234.iso", kPunched, "modified +1 -1");
        add("send", programs + "/O1234.iso", kMaster, "");
        add("receive", programs + "/received/O1234.iso", kPunched, "identical");
        add("receive", programs + "/received/O5678.iso", "%\nO5678\nM30\n%\n", "new");
        journal->flush(10000);
    }

    std::optional<TReview> reviewOf(qint64 transfer) {
        QString error;
        const auto review = TRevue(journalPath, "test", "test").reviewOf(transfer, &error);
        [&] { QCOMPARE(error, QString()); }();
        return review;
    }
};

// The window over shop's journal, read; settingsFolder is where it looks
// for the machine's settings first.
struct Window {
    THistory history;
    QTableView* table;

    Window(Shop& shop, const QString& settingsFolder)
        : history(TLangue([] { return 2; }), *shop.journal, [](const QString&) {}) {
        history.setDossierReglages(settingsFolder);
        history.show();
        table = history.findChild<QTableView*>("Table");
        refresh();
    }
    void refresh() {
        QSignalSpy read(&history, &THistory::JournalLu);
        history.BtnActualiserClick();
        QVERIFY(read.wait(10000));
    }
    QPushButton* button(const char* name) { return history.findChild<QPushButton*>(name); }
    // Selects the row of transfer id.
    void select(qint64 id) {
        const auto* proxy = static_cast<const QSortFilterProxyModel*>(table->model());
        const auto* model = static_cast<const THistoryModel*>(proxy->sourceModel());
        for (int row = 0; row < proxy->rowCount(); ++row)
            if (model->record(proxy->mapToSource(proxy->index(row, 0)).row()).id == id) {
                table->setCurrentIndex(proxy->index(row, 0));
                return;
            }
        QFAIL(qPrintable(QString("no row for transfer %1").arg(id)));
    }
    QString lockShown(qint64 id) {
        select(id);
        return table->model()
            ->index(table->currentIndex().row(), THistoryModel::Verrou)
            .data()
            .toString();
    }
};

} // namespace

class HistoryReviewTest : public QObject {
    Q_OBJECT

private slots:
    // Accept and Reject only for a reception that differs from what was sent
    // (or was never sent) and nobody reviewed; Lock for any reception.
    void buttonsFollowTheReview_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("review");
        QTest::addColumn<bool>("lock");
        QTest::newRow("modified") << qint64(1) << true << true;
        QTest::newRow("send") << qint64(2) << false << false;
        QTest::newRow("identical") << qint64(3) << false << true;
        QTest::newRow("new") << qint64(4) << true << true;
    }
    void buttonsFollowTheReview() {
        QFETCH(qint64, id);
        QFETCH(bool, review);
        QFETCH(bool, lock);
        Shop shop;
        Window window(shop, shop.etc);
        window.select(id);
        QCOMPARE(window.button("BtnAccepter")->isEnabled(), review);
        QCOMPARE(window.button("BtnRefuser")->isEnabled(), review);
        QCOMPARE(window.button("BtnVerrouiller")->isEnabled(), lock);
        QCOMPARE(window.button("BtnAccepter")->text(), QString("Acc&ept into Programs"));
        if (!review)
            return;
        // Once reviewed, elsewhere, it is no longer waiting.
        QCOMPARE(TRevue(shop.journalPath, "other", "desk").reject(id).kind,
                 TReviewOutcome::Kind::Done);
        window.refresh();
        window.select(id);
        QVERIFY(!window.button("BtnAccepter")->isEnabled());
        QVERIFY(!window.button("BtnRefuser")->isEnabled());
    }

    // The settings not where an installed service keeps them: the operator
    // chooses them. No at the confirmation, the default, changes nothing;
    // Yes replaces the master, keeps the old one as a backup and records
    // the review.
    void acceptReplacesTheMaster() {
        Shop shop;
        Window window(shop, shop.dir.filePath("nowhere"));
        window.select(1);
        ModalDriver driver;
        bool defaultNo = false;
        driver.expect(ModalDriver::chooseFile(shop.settings));
        driver.expect([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            defaultNo = box && box->defaultButton() == box->button(QMessageBox::No);
            ModalDriver::press("No")(modal);
        });
        QTest::mouseClick(window.button("BtnAccepter"), Qt::LeftButton);
        QTRY_COMPARE(driver.pending(), 0);
        QVERIFY(defaultNo);
        QVERIFY2(driver.seen().value(1).contains("Replace mill's master " + shop.master),
                 qPrintable(driver.seen().join('\n')));
        QCOMPARE(readBytes(shop.master), kMaster);
        QVERIFY(!shop.reviewOf(1));

        // The settings chosen are kept for the machine: no file dialog again.
        driver.clearSeen();
        driver.expect(ModalDriver::press("Yes"));
        driver.expect(ModalDriver::press("OK"));
        QTest::mouseClick(window.button("BtnAccepter"), Qt::LeftButton);
        QTRY_COMPARE(driver.pending(), 0);
        QVERIFY(driver.unexpected().isEmpty());
        QCOMPARE(driver.seen().value(1),
                 QString("O1234 accepted into Programs as %1; the master it replaces kept as "
                         "%1.~1~.")
                     .arg(shop.master));
        QCOMPARE(readBytes(shop.master), kPunched);
        QCOMPARE(readBytes(shop.master + ".~1~"), kMaster);
        const auto review = shop.reviewOf(1);
        QVERIFY(review);
        QCOMPARE(review->action, QString("accept"));
        QCOMPARE(review->name, shop.master);
        QCOMPARE(review->backup, shop.master + ".~1~");
        QCOMPARE(review->user, TRevue::LoginName());
        // The window read the journal again: nothing left to accept.
        QTRY_VERIFY(!window.history.Lisant());
        window.select(1);
        QVERIFY(!window.button("BtnAccepter")->isEnabled());
    }

    // Lock from the window (the settings found where the service keeps
    // them): the column says who, an accept is refused with who and since
    // when, Unlock lifts it.
    void aLockedMasterIsRefused() {
        Shop shop;
        Window window(shop, shop.etc);
        QCOMPARE(window.lockShown(1), QString());
        ModalDriver driver;
        driver.expect(ModalDriver::press("OK"));
        QCOMPARE(window.button("BtnVerrouiller")->text(), QString("&Lock"));
        QTest::mouseClick(window.button("BtnVerrouiller"), Qt::LeftButton);
        QTRY_COMPARE(driver.pending(), 0);
        QTRY_VERIFY(!window.history.Lisant());
        QCOMPARE(driver.seen().value(0),
                 shop.master + " locked: no accept replaces it until it is unlocked.");
        // Every reception of that master shows the lock; another's does not.
        QCOMPARE(window.lockShown(3), TRevue::LoginName());
        QCOMPARE(window.lockShown(4), QString());
        QCOMPARE(window.lockShown(1), TRevue::LoginName());
        QCOMPARE(window.button("BtnVerrouiller")->text(), QString("&Unlock"));

        driver.clearSeen();
        driver.expect(ModalDriver::press("Yes"));
        driver.expect(ModalDriver::press("OK"));
        QTest::mouseClick(window.button("BtnAccepter"), Qt::LeftButton);
        QTRY_COMPARE(driver.pending(), 0);
        QVERIFY2(driver.seen().value(1).startsWith(shop.master + " is locked by " +
                                                   TRevue::LoginName() + " on " +
                                                   TRevue::HostName() + " at "),
                 qPrintable(driver.seen().value(1)));
        QCOMPARE(readBytes(shop.master), kMaster);
        QVERIFY(!QFile::exists(shop.master + ".~1~"));
        QVERIFY(!shop.reviewOf(1));

        driver.clearSeen();
        driver.expect(ModalDriver::press("OK"));
        QTRY_VERIFY(!window.history.Lisant());
        window.select(1);
        QTest::mouseClick(window.button("BtnVerrouiller"), Qt::LeftButton);
        QTRY_COMPARE(driver.pending(), 0);
        QTRY_VERIFY(!window.history.Lisant());
        QCOMPARE(driver.seen().value(0), shop.master + " unlocked.");
        QCOMPARE(window.lockShown(1), QString());
        QVERIFY(driver.unexpected().isEmpty());
    }

    // Settings that are not the machine's service's, or none chosen: said,
    // and nothing asked of the journal or Programs.
    void wrongSettingsAreRefused_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("said");
        const QByteArray lathe = "[Service]\nMachine=lathe\nPrograms=.\n";
        const QString notMill = "This program came from mill, but these settings are lathe's.";
        const QString noService = "%1 names no Programs folder ([Service] Programs=): it is no "
                                  "service's settings file.";
        QTest::newRow("accept, another machine's") << "BtnAccepter" << lathe << notMill;
        QTest::newRow("lock, another machine's") << "BtnVerrouiller" << lathe << notMill;
        QTest::newRow("accept, no service's")
            << "BtnAccepter" << QByteArray("[Line]\nPort=/dev/ttyS0\n") << noService;
        QTest::newRow("lock, no service's")
            << "BtnVerrouiller" << QByteArray("[Line]\nPort=/dev/ttyS0\n") << noService;
        QTest::newRow("none chosen") << "BtnAccepter" << QByteArray() << QString();
    }
    void wrongSettingsAreRefused() {
        QFETCH(QString, button);
        QFETCH(QByteArray, settings);
        QFETCH(QString, said);
        const bool accept = button == "BtnAccepter";
        Shop shop;
        const QString chosen = shop.dir.filePath("other.INI");
        writeFile(chosen, settings);
        Window window(shop, shop.dir.filePath("nowhere"));
        window.select(1);
        ModalDriver driver;
        if (said.isEmpty()) {
            driver.expect(ModalDriver::cancel());
        } else {
            driver.expect(ModalDriver::chooseFile(chosen));
            if (accept)
                driver.expect(ModalDriver::press("Yes"));
            driver.expect(ModalDriver::press("OK"));
        }
        QTest::mouseClick(window.button(qPrintable(button)), Qt::LeftButton);
        QTRY_COMPARE(driver.pending(), 0);
        QVERIFY(driver.unexpected().isEmpty());
        QCOMPARE(readBytes(shop.master), kMaster);
        QVERIFY(!shop.reviewOf(1));
        QString error;
        QVERIFY(TRevue(shop.journalPath, "test", "test").locks(&error).isEmpty());
        if (said.isEmpty())
            return;
        QCOMPARE(driver.seen().last(), said.arg(chosen));
        // Not kept for the machine: the next accept asks for them again.
        QTRY_VERIFY(!window.history.Lisant());
        window.select(1);
        driver.clearSeen();
        driver.expect(ModalDriver::cancel());
        QTest::mouseClick(window.button(qPrintable(button)), Qt::LeftButton);
        QTRY_COMPARE(driver.pending(), 0);
        QCOMPARE(driver.seen(), QStringList{"Settings of mill's service"});
        QVERIFY(!shop.reviewOf(1));
    }

    // Reject records the review and leaves Programs alone.
    void rejectLeavesProgramsAlone() {
        Shop shop;
        Window window(shop, shop.etc);
        window.select(4);
        ModalDriver driver;
        driver.expect(ModalDriver::press("OK"));
        QTest::mouseClick(window.button("BtnRefuser"), Qt::LeftButton);
        QTRY_COMPARE(driver.pending(), 0);
        QCOMPARE(driver.seen().value(0), QString("Transfer 4 rejected: Programs left as it was."));
        const auto review = shop.reviewOf(4);
        QVERIFY(review);
        QCOMPARE(review->action, QString("reject"));
        QCOMPARE(readBytes(shop.master), kMaster);
        QVERIFY(!QFile::exists(shop.programs + "/O5678.iso"));
        QTRY_VERIFY(!window.history.Lisant());
        window.select(4);
        QVERIFY(!window.button("BtnRefuser")->isEnabled());
    }
};

TARVELON_TEST_MAIN(HistoryReviewTest)
#include "test_history_review.moc"
