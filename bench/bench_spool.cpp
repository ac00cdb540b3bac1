// A spool left by a database away for a long while, replayed into a new
// SQLite journal: how long the replay takes and the program's peak resident
// memory, against the spool's size.
//   bench_spool [MEGABYTES]   (default 74)
#include "journal/Journal.h"
#include "journal/Store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double megabytes = argc > 1 ? QByteArray(argv[1]).toDouble() : 74;
    QTemporaryDir folder;
    const QString spool = folder.filePath("journal.spool");
    {
        // The inner block closes the file before the size is taken and the journal opens the
        // spool.
        QFile file(spool);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
        // The size is checked before a record is added, so the last line is whole and the spool
        // ends at or just past the size asked: 74 gives at least 77,594,624 bytes.
        for (int n = 0; file.size() < megabytes * 1024 * 1024; ++n) {
            TJournalItem item;
            item.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            TRecord& r = item.record;
            // Twenty machines take turns, and even records are sends, odd ones receptions: n = 21
            // is a reception by mill-1 of O1021, its announced size -1.
            r.machine = QString("mill-%1").arg(n % 20);
            r.direction = n % 2 ? "receive" : "send";
            r.file = QString("/srv/programs/received/O%1.iso").arg(1000 + n % 9000);
            r.program = QString("O%1").arg(1000 + n % 9000);
            r.announced = n % 2 ? -1 : 4096;
            r.done = 4096;
            r.sha256 =
                QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Sha256).toHex();
            r.start = start.addSecs(n);
            r.end = start.addSecs(n + 1);
            r.result = "done";
            r.port = "/dev/ttyUSB0";
            r.speed = 9600;
            r.format = "iso";
            r.flow = "rtscts";
            r.user = "tarvelon";
            r.host = "atelier-pc";
            file.write(SpoolLine(item));
        }
    }
    const qint64 size = QFileInfo(spool).size();
    // Read before the journal exists. ru_maxrss is a high-water mark that does not fall, so
    // writing the spool counts in both readings.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer clock;
    clock.start();
    {
        // Starting, the journal replays what an earlier run left.
        TJournal journal(folder.filePath("journal.sqlite"), false, spool);
        // A QFileInfo is built on each pass because it caches the size it has read. An emptied or
        // removed spool gives 0; ten minutes end the wait in any case.
        while (QFileInfo(spool).size() > 0 && clock.elapsed() < 600000)
            journal.flush(100);
    }
    const qint64 ms = clock.elapsed();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Opened after the second reading, so that loading the whole history does not raise the peak
    // reported.
    const qint64 records = TJournal(folder.filePath("journal.sqlite"), false).history({}).size();
    std::printf("spool %.1f MB, %lld records replayed in %.1f s; peak RSS %.1f MB before the "
                "replay, %.1f MB after (%.1f times the spool)\n",
                size / 1048576.0, records, ms / 1000.0, before.ru_maxrss / 1024.0,
                after.ru_maxrss / 1024.0, after.ru_maxrss * 1024.0 / size);
    return 0;
}
