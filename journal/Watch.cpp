#include "journal/Watch.h"

#include "journal/Target.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTimer>
#include <atomic>

namespace {

// SQLite tells no other process of a commit: its data_version is looked at
// this often, which is also how soon a missing file is noticed.
constexpr int kSqliteLookMs = 1000;
// A PostgreSQL server that went away is tried again this often. While it is
// there, its connection is checked this often: the driver says nothing when
// the server closes it, and a watch that listened on a dead connection would
// never say changed() again.
constexpr int kPostgresRetryMs = 2000;
constexpr int kPostgresCheckMs = 5000;

const QString kChannel = QStringLiteral("tarvelon_floor");

std::atomic<int> Watches{0};

} // namespace

struct TJournalWatch::Private {
    TJournalWatch* q = nullptr;
    TJournalTarget target;
    QString name = QString("tarvelon-journal-watch-%1").arg(++Watches);
    QTimer timer;
    bool open = false;
    qint64 version = -1;

    void look() {
        if (target.postgres())
            lookPostgres();
        else
            lookSqlite();
    }

    void close() {
        open = false;
        version = -1;
        CloseConnection(name);
    }

    // The file is opened read-only, never made: a journal nobody has written
    // yet is waited for.
    bool openSqlite() {
        if (!QFileInfo(target.path).isFile())
            return false;
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(target.path);
        db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000");
        if (db.open())
            return true;
        db = QSqlDatabase();
        CloseConnection(name);
        return false;
    }

    // data_version changes when another connection, of any process, commits.
    void lookSqlite() {
        // A file removed (or replaced) is the journal gone: its connection
        // would still read the old one.
        if (open && !QFileInfo(target.path).isFile()) {
            close();
            emit q->changed();
        }
        if (!open) {
            if (!openSqlite())
                return;
            open = true;
        }
        qint64 now = -1;
        {
            QSqlQuery query(QSqlDatabase::database(name, false));
            if (query.exec("PRAGMA data_version") && query.next())
                now = query.value(0).toLongLong();
        }
        if (now < 0) {
            close();
            return;
        }
        const bool first = version < 0;
        const bool moved = version != now;
        version = now;
        // The first look after the file came (back) is a change too: what was
        // read before it is stale or nothing.
        if (first || moved)
            emit q->changed();
    }

    bool openPostgres() {
        QString error;
        if (!target.error.isEmpty() || !target.open(name, &error)) {
            CloseConnection(name);
            return false;
        }
        QSqlDriver* driver = QSqlDatabase::database(name, false).driver();
        QObject::connect(driver, &QSqlDriver::notification, q, [this](const QString& channel) {
            if (channel == kChannel)
                emit q->changed();
        });
        if (!driver->subscribeToNotification(kChannel)) {
            CloseConnection(name);
            return false;
        }
        return true;
    }

    void lookPostgres() {
        if (open) {
            // The driver closes a connection it finds broken.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen() && QSqlQuery(db).exec("SELECT 1"))
                return;
            close();
        }
        open = openPostgres();
        timer.setInterval(open ? kPostgresCheckMs : kPostgresRetryMs);
        // Connected (again): whatever was written meanwhile sent its NOTIFY to
        // nobody.
        if (open)
            emit q->changed();
    }
};

TJournalWatch::TJournalWatch(const QString& where, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    d->q = this;
    d->target = TJournalTarget::Parse(where, false);
    d->timer.setInterval(d->target.postgres() ? kPostgresRetryMs : kSqliteLookMs);
    // A look a little late costs nothing; a precise timer would wake the
    // process more often than the look needs.
    d->timer.setTimerType(Qt::CoarseTimer);
    connect(&d->timer, &QTimer::timeout, this, [this] { d->look(); });
    d->timer.start();
    // The first look at once, once the caller has connected changed().
    QTimer::singleShot(0, this, [this] { d->look(); });
}

TJournalWatch::~TJournalWatch() {
    d->timer.stop();
    if (d->open)
        d->close();
}
