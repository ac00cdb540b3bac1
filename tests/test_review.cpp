// What becomes of a program punched back: the reviews and locks the journal
// keeps (SQLite and PostgreSQL), and --accept, --reject, --lock and --unlock
// as an operator runs them on a machine's service settings, the real program
// writing the real Programs folder.
#include "journal/Journal.h"
#include "journal/Review.h"
#include "tests/support/Postgres.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Master and punched program differ only in the feed of N10, F200 against F120. That is one line
// out and one line in, which the records below describe as "modified +1 -1". Both are the same
// length, so only their bytes or their SHA-256 tell them apart.
const QByteArray kMaster = "%\nO1234 (FLANGE)\nN10 G01 X1. F200\nM30\n%\n";
const QByteArray kPunched = "%\nO1234 (FLANGE)\nN10 G01 X1. F120\nM30\n%\n";

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A file that cannot be opened reads as "(missing)", so a comparison with the expected bytes fails
// with a clear text, and refusals() can assert that a file does not exist by comparing with that
// same text. An empty file gives an empty array instead.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Makes the folders on the way first, so callers may name a file in a folder not there yet, and
// replaces what the file held. A QVERIFY that fails here leaves only this function: the failure is
// recorded, but the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Builds a finished transfer without touching the disk: size and SHA-256 come from the bytes
// given, not from the file named. Tests can therefore use paths that do not exist, such as
// /r/O1.iso, or record a digest that the file on disk does not match.
TRecord reception(const QString& machine, const QString& file, const QByteArray& bytes,
                  const QString& compared, const char* direction = "receive") {
    TRecord r;
    r.machine = machine;
    r.direction = direction;
    r.file = file;
    r.program = "O1234";
    r.done = bytes.size();
    r.sha256 = sha256(bytes);
    r.end = QDateTime::currentDateTimeUtc();
    // The end is now and the start three seconds earlier, so the record describes a transfer
    // already over.
    r.start = r.end.addSecs(-3);
    r.result = "done";
    r.port = "/dev/ttyS0";
    r.speed = 9600;
    r.format = "iso";
    r.flow = "rtscts";
    r.user = "tarvelon";
    r.host = "shop";
    r.compared = compared;
    return r;
}

// A machine's service as an operator finds it: its settings file, Programs
// with the master O1234.iso, the program it punched back in
// Programs/received, and the journal of the service: transfer 1 that
// reception (modified), 2 a send.
struct Shop {
    // Must stay the first member: the paths below are initialised from it in order of declaration.
    // It goes last on destruction and takes the whole folder with it.
    QTemporaryDir dir;
    QString programs = dir.filePath("Programs");
    QString master = programs + "/O1234.iso";
    QString received = programs + "/received/O1234.iso";
    QString journal = dir.filePath("journal.sqlite");
    QString settings = dir.filePath("mill.INI");

    Shop() {
        writeFile(master, kMaster);
        writeFile(received, kPunched);
        // Programs is given as a relative name while the journal's path is absolute. The tests
        // expect the program to report Programs as the absolute path under dir.
        writeFile(settings,
                  "[Service]\nMachine=mill\nPrograms=Programs\nJournal=" + journal.toUtf8() + "\n");
        TJournal records(journal, true);
        // The order of these two calls fixes the IDs the tests pass on the command line: 1 for the
        // reception, 2 for the send. The flush follows so that both are stored before the first
        // run of the program looks for them.
        records.record(reception("mill", received, kPunched, "modified +1 -1"));
        records.record(reception("mill", master, kMaster, "", "send"));
        records.flush(10000);
    }

    struct Output {
        // Stays -1 when the program did not finish in time, could not be started or crashed. The
        // tests expect 0, 1 or 2, so -1 never passes for an expected status.
        int status = -1;
        QByteArray out;
        QByteArray err;
    };
    // Filled by RUN, so the checks after it can look into the text of the latest run.
    Output last;
    // Runs the program to its end, with the shop's settings ahead of the arguments given. After 30
    // seconds the process is killed and an Output with status -1 and no text comes back, so a
    // program that hangs fails the test instead of blocking it.
    Output run(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps whatever the program stores in the user's data folder inside the temporary one,
        // away from the real data of whoever runs the tests.
        environment.insert("XDG_DATA_HOME", dir.path());
        process.setProcessEnvironment(environment);
        process.start(TARVELON_PROGRAM, QStringList{"--settings", settings} + arguments);
        Output output;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return output;
        }
        // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned
        // into -1.
        output.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        output.out = process.readAllStandardOutput();
        output.err = process.readAllStandardError();
        return output;
    }

    // Opens the journal anew for each question and so reads what the separate program has written
    // to it. An empty result means the transfer has no review.
    std::optional<TReview> reviewOf(qint64 transfer) {
        QString error;
        const auto review = TRevue(journal, "test", "test").reviewOf(transfer, &error);
        // QCOMPARE returns without a value when it fails, which would not compile in a function
        // that returns one. The lambda, called on the spot, takes that return; the failure is
        // still recorded and the result is handed on.
        [&] { QCOMPARE(error, QString()); }();
        return review;
    }
    QList<TWaiting> waiting() {
        QString error;
        const auto waiting = TRevue(journal, "test", "test").waiting("mill", &error);
        [&] { QCOMPARE(error, QString()); }();
        return waiting;
    }
};

// Runs the program on shop's settings, its output kept as shop.last.
#define RUN(shop, expected, ...)                                                                   \
    do {                                                                                           \
        (shop).last = (shop).run(QStringList{__VA_ARGS__});                                        \
        QVERIFY2((shop).last.status == (expected), (shop).last.err.constData());                   \
    } while (false)

} // namespace

// The first test calls TRevue in this process on both databases. The others build a Shop and start
// the real program, then check its exit status, its messages, the files in Programs and the
// journal.
class ReviewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PostgresServer> postgres_;
    QTemporaryDir dir_;
    // Counts over both back ends, so no two rows share a database: if SQLite runs first it gets
    // j1/journal.sqlite and PostgreSQL then gets r2.
    int databases_ = 0;

    // Gives the place of a new, empty journal, or an empty string when there is no PostgreSQL to
    // use, which the caller turns into a skip. The server is started by the first row that needs
    // it and kept for later ones, so SQLite alone runs without it.
    QString freshWhere(const QString& backEnd) {
        ++databases_;
        if (backEnd == "sqlite")
            return dir_.filePath(QString("j%1/journal.sqlite").arg(databases_));
        if (!postgres_)
            postgres_ = std::make_unique<PostgresServer>();
        if (!postgres_->unavailable().isEmpty())
            return {};
        return postgres_->createDatabase(QString("r%1").arg(databases_));
    }

    static void backEnds() {
        QTest::addColumn<QString>("backEnd");
        QTest::newRow("SQLite") << "sqlite";
        QTest::newRow("PostgreSQL") << "postgresql";
    }

private slots:
    // The journal's side, on both databases: what waits for a review, an
    // accept that stores only when it may and records only what it stored,
    // a reject, locks.
    void reviewsAndLocksInTheJournal_data() { backEnds(); }
    void reviewsAndLocksInTheJournal() {
        QFETCH(QString, backEnd);
        const QString where = freshWhere(backEnd);
        if (where.isEmpty())
            QSKIP(qPrintable("no PostgreSQL: " + postgres_->unavailable()));
        {
            // The block ends the writing journal before TRevue opens the same database. The IDs in
            // the margin follow from the order of the calls and are used as plain numbers below.
            TJournal records(where, false);
            records.record(reception("mill", "/r/O1.iso", "1", "modified +1 -1")); // 1
            records.record(reception("mill", "/r/O2.iso", "2", "identical"));      // 2
            records.record(reception("lathe", "/r/O3.iso", "3", "new"));           // 3
            records.record(reception("mill", "/r/O4.iso", "4", "new"));            // 4
            records.record(reception("mill", "/p/O5.iso", "5", "", "send"));       // 5
            records.record(reception("mill", "/r/O6.iso", "6", ""));               // 6
            records.flush(10000);
        }
        // The name and host given here are what a review or lock made through this object must
        // show later.
        TRevue revue(where, "ada", "pc7");
        QString error;
        // Reduces the waiting list to its IDs, in the order given. All calls share the one error
        // string, which is checked further down.
        const auto ids = [&](const QString& machine) {
            QList<qint64> ids;
            for (const TWaiting& w : revue.waiting(machine, &error))
                ids << w.id;
            return ids;
        };
        // An empty machine name asks for every machine. Transfers 2 (identical), 5 (a send) and 6
        // (no comparison) do not wait; lathe's 3 comes ahead of mill's 1 and 4.
        QCOMPARE(ids(""), (QList<qint64>{3, 1, 4}));
        QCOMPARE(ids("mill"), (QList<qint64>{1, 4}));
        QCOMPARE(revue.waiting("mill", &error).first().compared, QString("modified +1 -1"));
        QCOMPARE(error, QString());

        // A store that fails records nothing; one that succeeds, its backup.
        int stored = 0;
        // The function passed to accept does the storing: it returns whether it worked and fills
        // in the backup's name or the reason it failed. Here it fails, so its reason must come
        // back in the outcome.
        auto outcome = revue.accept(1, "/p/O1.iso", [&](QString*, QString* why) {
            ++stored;
            *why = "disk full";
            return false;
        });
        QCOMPARE(outcome.kind, TReviewOutcome::Kind::Failed);
        QCOMPARE(outcome.error, QString("disk full"));
        // Transfer 1 still has no review, which is what lets the second accept below go through.
        QVERIFY(!revue.reviewOf(1, &error));
        outcome = revue.accept(1, "/p/O1.iso", [&](QString* backup, QString*) {
            ++stored;
            *backup = "/p/O1.iso.~1~";
            return true;
        });
        QCOMPARE(outcome.kind, TReviewOutcome::Kind::Done);
        const auto review = revue.reviewOf(1, &error);
        QVERIFY(review);
        QCOMPARE(review->action, QString("accept"));
        QCOMPARE(review->name, QString("/p/O1.iso"));
        QCOMPARE(review->backup, QString("/p/O1.iso.~1~"));
        QCOMPARE(review->user, QString("ada"));
        QCOMPARE(review->host, QString("pc7"));
        // Ten minutes either way leaves room for a slow run but is less than any time zone's
        // offset, so a local time read back as UTC would fail wherever the two differ.
        QVERIFY(qAbs(review->at.secsTo(QDateTime::currentDateTimeUtc())) < 600);
        QCOMPARE(stored, 2);

        // Reviewed once only, whichever way.
        const auto never = [&](QString*, QString*) { return bool(++stored); };
        // The function passed counts its calls and reports success. If accept stored a second
        // time, both the kind here and the count checked below would give it away.
        QCOMPARE(revue.accept(1, "/p/O1.iso", never).kind, TReviewOutcome::Kind::AlreadyReviewed);
        QCOMPARE(revue.reject(1).kind, TReviewOutcome::Kind::AlreadyReviewed);
        QCOMPARE(revue.reject(4).kind, TReviewOutcome::Kind::Done);
        // The refusal carries the review already there, so the caller can tell that transfer 4 was
        // rejected and not accepted.
        QCOMPARE(revue.accept(4, "/p/O4.iso", never).review.action, QString("reject"));
        // Both receptions of mill are reviewed now; lathe's transfer 3 still waits and serves for
        // the locks below.
        QCOMPARE(ids("mill"), QList<qint64>{});

        // A lock holds off accepts of its master only, until it is taken off.
        TRevue other(where, "bob", "pc9");
        QCOMPARE(revue.lock("/p/O3.iso").kind, TReviewOutcome::Kind::Done);
        outcome = other.lock("/p/O3.iso");
        QCOMPARE(outcome.kind, TReviewOutcome::Kind::Locked);
        QCOMPARE(outcome.lock.user, QString("ada"));
        // Bob's accept meets ada's lock and is refused before anything is stored; the count stays
        // at 2 until the lock is gone.
        outcome = other.accept(3, "/p/O3.iso", never);
        QCOMPARE(outcome.kind, TReviewOutcome::Kind::Locked);
        QCOMPARE(outcome.lock.host, QString("pc7"));
        QVERIFY(outcome.lock.since.isValid());
        QCOMPARE(other.locks(&error).size(), 1);
        // A lock is not tied to the one who set it: bob takes off ada's. A second unlock finds
        // nothing and says so.
        QCOMPARE(other.unlock("/p/O3.iso").kind, TReviewOutcome::Kind::Done);
        QCOMPARE(other.unlock("/p/O3.iso").kind, TReviewOutcome::Kind::NotLocked);
        QVERIFY(!other.locked("/p/O3.iso", &error));
        QCOMPARE(stored, 2);
        QCOMPARE(other.accept(3, "/p/O3.iso", never).kind, TReviewOutcome::Kind::Done);
        QCOMPARE(stored, 3);
        QCOMPARE(ids(""), QList<qint64>{});
        QCOMPARE(error, QString());
    }

    // --accept: the master replaced by what was received, the old one kept
    // as a numbered backup, and who did it in the journal; once only.
    void acceptReplacesTheMaster() {
        Shop shop;
        QCOMPARE(shop.waiting().size(), 1);
        RUN(shop, 0, "--accept", "1");
        QVERIFY2(shop.last.out.contains("as " + shop.master.toUtf8() +
                                        "; the master it replaces "
                                        "kept as " +
                                        shop.master.toUtf8() + ".~1~"),
                 shop.last.out.constData());
        QCOMPARE(readBytes(shop.master), kPunched);
        QCOMPARE(readBytes(shop.master + ".~1~"), kMaster);
        const auto review = shop.reviewOf(1);
        QVERIFY(review);
        QCOMPARE(review->action, QString("accept"));
        QCOMPARE(review->name, shop.master);
        QCOMPARE(review->backup, shop.master + ".~1~");
        // The program ran as a child of this test, by the same user on the same host, so both must
        // arrive at the same names.
        QCOMPARE(review->user, TRevue::LoginName());
        QCOMPARE(review->host, TRevue::HostName());
        QCOMPARE(shop.waiting().size(), 0);

        RUN(shop, 1, "--accept", "1");
        QVERIFY2(
            shop.last.err.contains("transfer 1 was already accepted as " + shop.master.toUtf8()),
            shop.last.err.constData());
        // A second backup would mean that the refused accept had replaced the master once more
        // before it gave up.
        QVERIFY(!QFile::exists(shop.master + ".~2~"));
    }

    // --reject leaves Programs as it was and takes the reception off the
    // waiting list; it is not accepted afterwards.
    void rejectLeavesProgramsAlone() {
        Shop shop;
        // --status says what waits, as a table and in JSON.
        RUN(shop, 0, "--status", "--journal-url", shop.journal);
        QVERIFY2(shop.last.out.contains("TO REVIEW\n") && shop.last.out.endsWith("  #1 O1234\n"),
                 shop.last.out.constData());
        RUN(shop, 0, "--status", "--json", "--journal-url", shop.journal);
        // Output that is not JSON gives an empty array here, and the size check reports it.
        const QJsonArray waiting =
            QJsonDocument::fromJson(shop.last.out).object()["waiting"].toArray();
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting[0]["id"].toInt(), 1);
        QCOMPARE(waiting[0]["file"].toString(), shop.received);
        QCOMPARE(waiting[0]["compared"].toString(), QString("modified +1 -1"));

        RUN(shop, 0, "--reject", "1");
        QCOMPARE(readBytes(shop.master), kMaster);
        QCOMPARE(shop.reviewOf(1)->action, QString("reject"));
        QCOMPARE(shop.waiting().size(), 0);
        RUN(shop, 1, "--accept", "1");
        QVERIFY2(shop.last.err.contains("transfer 1 was already rejected by "),
                 shop.last.err.constData());
        QCOMPARE(readBytes(shop.master), kMaster);
        RUN(shop, 0, "--status", "--journal-url", shop.journal);
        QVERIFY2(shop.last.out.endsWith("  -\n"), shop.last.out.constData());
    }

    // A locked master is not replaced, and the refusal says who locked it;
    // unlocked, it is.
    void aLockedMasterIsNotReplaced() {
        Shop shop;
        RUN(shop, 0, "--lock", "O1234.iso");
        RUN(shop, 1, "--lock", "O1234.iso");
        // The refusal applies to the holder of the lock too: both runs are by the same user.
        QVERIFY2(shop.last.err.contains("is already locked by " + TRevue::LoginName().toUtf8()),
                 shop.last.err.constData());
        RUN(shop, 1, "--accept", "1");
        QVERIFY2(shop.last.err.contains(shop.master.toUtf8() + " is locked by " +
                                        TRevue::LoginName().toUtf8() + " on " +
                                        TRevue::HostName().toUtf8() + " at "),
                 shop.last.err.constData());
        // The refused accept must leave no trace: the old master, no backup and no review.
        // Transfer 1 can therefore be accepted after the unlock below.
        QCOMPARE(readBytes(shop.master), kMaster);
        QVERIFY(!QFile::exists(shop.master + ".~1~"));
        QVERIFY(!shop.reviewOf(1));

        RUN(shop, 0, "--unlock", "O1234.iso");
        RUN(shop, 1, "--unlock", "O1234.iso");
        QVERIFY2(shop.last.err.contains("is not locked"), shop.last.err.constData());
        RUN(shop, 0, "--accept", "1");
        QCOMPARE(readBytes(shop.master), kPunched);
    }

    // What cannot be accepted is refused with its reason, Programs untouched.
    void refusals_data() {
        QTest::addColumn<QStringList>("arguments");
        // Names what refusals() does to the shop before the run; empty leaves it as built. Status
        // 1 below is a request refused, 2 a command line that makes no sense.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("unknown id")
            << QStringList{"--accept", "99"} << "" << 1 << "has no transfer 99";
        QTest::newRow("a send") << QStringList{"--accept", "2"} << "" << 1
                                << "transfer 2 is a send, not a program received";
        QTest::newRow("a send rejected") << QStringList{"--reject", "2"} << "" << 1
                                         << "transfer 2 is a send, not a program received";
        QTest::newRow("the received file gone")
            << QStringList{"--accept", "1"} << "remove" << 1 << "is no longer in";
        // The file is still there under its name, but its SHA-256 is no longer the one recorded.
        // The program looks for the reception by that digest, so the answer is the same as for a
        // file removed.
        QTest::newRow("the received file changed")
            << QStringList{"--accept", "1"} << "overwrite" << 1 << "is no longer in";
        QTest::newRow("out of Programs") << QStringList{"--accept", "1", "--as", "../O1234.iso"}
                                         << "" << 1 << "is no name of a file in Programs";
        QTest::newRow("Programs itself") << QStringList{"--accept", "1", "--as", ".."} << "" << 1
                                         << "is no name of a file in Programs";
        QTest::newRow("lock out of Programs") << QStringList{"--lock", "/etc/passwd"} << "" << 1
                                              << "is no name of a file in Programs";
        // The master becomes a link to a file outside Programs. Writing through it would change
        // that file, which refusals() checks afterwards.
        QTest::newRow("a link in Programs")
            << QStringList{"--accept", "1"} << "link" << 1 << "is a link, not a program";
        QTest::newRow("a folder in Programs")
            << QStringList{"--accept", "1", "--as", "received"} << "" << 1 << "is no plain file";
        QTest::newRow("another machine's settings")
            << QStringList{"--accept", "1"} << "machine" << 1 << "came from mill, but";
        QTest::newRow("no service's settings") << QStringList{"--lock", "O1234.iso"} << "settings"
                                               << 1 << "needs the settings file of the machine";
        QTest::newRow("not an id")
            << QStringList{"--accept", "x"} << "" << 2 << "--accept needs the ID of a transfer";
        QTest::newRow("two at once")
            << QStringList{"--accept", "1", "--reject", "1"} << "" << 2 << "go one at a time";
        QTest::newRow("--as alone")
            << QStringList{"--reject", "1", "--as", "x"} << "" << 2 << "--as goes with --accept";
    }
    void refusals() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, said);
        Shop shop;
        // Written for every row, though only "link" points to it, so the check that it is
        // unchanged can run each time.
        const QString elsewhere = shop.dir.filePath("elsewhere.iso");
        writeFile(elsewhere, kMaster);
        if (change == "remove")
            QVERIFY(QFile::remove(shop.received));
        else if (change == "overwrite")
            writeFile(shop.received, "%\nO1234\nM30\n%\n");
        else if (change == "link") {
            QVERIFY(QFile::remove(shop.master));
            QVERIFY(QFile::link(elsewhere, shop.master));
        } else if (change == "machine")
            writeFile(shop.settings, "[Service]\nMachine=lathe\nPrograms=Programs\nJournal=" +
                                         shop.journal.toUtf8() + "\n");
        else if (change == "settings")
            writeFile(shop.settings, "[Com]\nPort=/dev/ttyS0\n");
        (shop).last = shop.run(arguments);
        QVERIFY2(shop.last.status == status, shop.last.err.constData());
        QVERIFY2(shop.last.err.contains(said.toUtf8()), shop.last.err.constData());
        QCOMPARE(readBytes(elsewhere), kMaster);
        // This is where "../O1234.iso", taken from Programs, would have ended up.
        QCOMPARE(readBytes(shop.dir.filePath("O1234.iso")), QByteArray("(missing)"));
        if (change != "link")
            QCOMPARE(readBytes(shop.master), kMaster);
        // Hidden files are listed as well, so a half-written new master left behind shows up, and
        // so would a backup. The folder "received" is not a file and does not count.
        QCOMPARE(QDir(shop.programs).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"O1234.iso"});
        QVERIFY(!shop.reviewOf(1));
    }

    // An accept killed while it writes the new master leaves the old one
    // whole under its name, and records nothing; run again, it replaces it.
    // The reception is read from a pipe the test feeds, so the kill comes
    // while the copy is half written.
    void aCrashDuringAnAcceptLeavesTheOldMaster() {
        Shop shop;
        // Made 200041 bytes long, more than a Linux pipe holds by default (64 KiB), so a blocking
        // write returns only once the program has read a good part of it.
        const QByteArray punched = kPunched + QByteArray(200000, ';') + "\n";
        {
            TJournal records(shop.journal, true);
            records.record(reception("mill", shop.received, punched, "modified +1 -0")); // 3
            records.flush(10000);
        }
        QVERIFY(QFile::remove(shop.received));
        // A pipe takes the place of the received file, under the same name. The program reads from
        // it only as much as this test writes, which decides how far the copy gets.
        QVERIFY(::mkfifo(QFile::encodeName(shop.received).constData(), 0600) == 0);

        QProcess accept;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", shop.dir.path());
        accept.setProcessEnvironment(environment);
        // Started without waiting, unlike Shop::run: the program cannot finish before this test
        // has fed the pipe.
        accept.start(TARVELON_PROGRAM, {"--settings", shop.settings, "--accept", "3"});
        QVERIFY(accept.waitForStarted());
        // The program opens the pipe twice: to find the reception by its
        // SHA-256, then to copy it once the new master's file is made.
        const QByteArray fifo = QFile::encodeName(shop.received);
        int fd = -1;
        // Opened once: QTRY_VERIFY evaluates it again after it succeeds.
        const auto opened = [&] {
            // Opening a pipe for writing without blocking fails until a reader has it open, so
            // this can be polled. The flag is cleared afterwards, because a write that did not
            // block could stop short when the pipe is full.
            if (fd < 0 && (fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK)) >= 0)
                ::fcntl(fd, F_SETFL, 0);
            return fd >= 0;
        };
        // Lists the folder afresh at each call. The name starts with a dot, so it is found only
        // with QDir::Hidden.
        const auto fresh = [&] {
            return QDir(shop.programs)
                .entryInfoList({".O1234.iso.*.new"}, QDir::Files | QDir::Hidden);
        };
        QTRY_VERIFY_WITH_TIMEOUT(opened(), 20000);
        QCOMPARE(::write(fd, punched.constData(), size_t(punched.size())), punched.size());
        ::close(fd);
        // Lets opened() open the pipe anew for the second reading.
        fd = -1;
        // The new master's file appears only after the first reading is over. Waiting for it here
        // makes sure the next open meets the second reader and not the first one, still busy.
        QTRY_VERIFY2_WITH_TIMEOUT(fresh().size() == 1, accept.readAllStandardError().constData(),
                                  20000);
        const qsizetype half = punched.size() / 2;
        QTRY_VERIFY_WITH_TIMEOUT(opened(), 20000);
        // Half is 100020 bytes. The writing end stays open after them, so the program sees no end
        // of file and waits for more, with the copy unfinished.
        QCOMPARE(::write(fd, punched.constData(), size_t(half)), half);
        // The new master is partly written beside the old one.
        QTRY_VERIFY_WITH_TIMEOUT(fresh().value(0).size() > 0, 20000);
        QVERIFY(fresh().value(0).size() <= half);
        ::kill(pid_t(accept.processId()), SIGKILL);
        QVERIFY(accept.waitForFinished(10000));
        ::close(fd);
        QCOMPARE(readBytes(shop.master), kMaster);
        QVERIFY(!QFile::exists(shop.master + ".~1~"));
        QVERIFY(!shop.reviewOf(3));

        // The pipe has to go first: writeFile would open it for writing and block, as no one reads
        // it any more.
        QVERIFY(QFile::remove(shop.received));
        writeFile(shop.received, punched);
        // The test clears nothing the killed run may have left in Programs, so the accept has to
        // succeed in spite of it.
        RUN(shop, 0, "--accept", "3");
        QCOMPARE(readBytes(shop.master), punched);
        QCOMPARE(readBytes(shop.master + ".~1~"), kMaster);
    }
};

// Needs no display: a QCoreApplication is enough for QProcess and the journal.
QTEST_GUILESS_MAIN(ReviewTest)
#include "test_review.moc"
