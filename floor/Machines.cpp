#include "floor/Machines.h"

#include "journal/LiveRow.h"
#include "journal/RecordJson.h"
#include "journal/Review.h"

#include <QStringList>
#include <algorithm>

namespace {

// The journal is read once the writes that woke the watch have settled: a
// service writes its state and its record one after the other, and twenty
// machines changing at once send twenty notifications.
constexpr int kSettleMs = 150;
// Records are read again from this long before the newest one known: a
// record spooled while its writer could not reach the database comes late,
// with the time its transfer ended.
constexpr int kLateRecordSecs = 3600;
// A journal that could not be read is read again this often, whether or not
// its watch says anything: what failed may be the reading alone.
constexpr int kRetryMs = 2000;
// A service that dies writes nothing more, so nothing wakes the watch: the
// journal is read again once the first machine heard from passes the limit,
// and this much later, for the database's clock and this one's timer to
// agree on it.
constexpr int kSilenceMarginMs = 200;

} // namespace

TFloorMachines::TFloorMachines(const QString& where, QObject* parent)
    : QObject(parent), Journal(TJournal::ForReading(where)), Watch(where) {
    Soon.setSingleShot(true);
    connect(&Soon, &QTimer::timeout, this, &TFloorMachines::refresh);
    Silence.setSingleShot(true);
    connect(&Silence, &QTimer::timeout, this, &TFloorMachines::refresh);
    connect(&Watch, &TJournalWatch::changed, this, [this] {
        if (!Soon.isActive())
            Soon.start(kSettleMs);
    });
}

TFloorMachines::~TFloorMachines() = default;

void TFloorMachines::refresh() {
    QString error;
    const QList<TMachineState> states = Journal->states(&error);
    THistoryFilter filter;
    if (Newest.isValid())
        filter.since = Newest.addSecs(-kLateRecordSecs);
    // Newest first: a machine's first record is its last transfer.
    QHash<QString, TRecord> read;
    if (error.isEmpty())
        Journal->history(
            filter,
            [&](const TRecord& record) {
                if (!read.contains(record.machine))
                    read.insert(record.machine, record);
                return true;
            },
            &error);
    // The receptions waiting for a review, by machine.
    QHash<QString, QList<TWaiting>> waiting;
    if (error.isEmpty() && Journal->exists())
        Journal->now(
            [&](QSqlDatabase& db, bool, QString* error) {
                for (const TWaiting& w : ReadWaiting(db, QString(), error))
                    waiting[w.machine] << w;
                return error->isEmpty();
            },
            &error);
    if (!error.isEmpty()) {
        Soon.start(kRetryMs);
        if (Error != error) {
            Error = error;
            emit updated();
        }
        return;
    }
    for (auto record = read.cbegin(); record != read.cend(); ++record) {
        const auto known = LastOf.constFind(record.key());
        if (known == LastOf.cend() || known->end <= record->end)
            LastOf.insert(record.key(), *record);
        if (!Newest.isValid() || Newest < record->end)
            Newest = record->end;
    }

    // Every machine with a state, and those known by their transfers only
    // (the window's and the command line's), by name.
    QHash<QString, const TMachineState*> stateOf;
    QStringList machines;
    qint64 silentIn = -1;
    for (const TMachineState& state : states) {
        stateOf.insert(state.machine, &state);
        machines << state.machine;
        if (const qint64 in = AvantSansReponse(state); in >= 0 && (silentIn < 0 || in < silentIn))
            silentIn = in;
    }
    if (silentIn >= 0)
        Silence.start(int(std::min<qint64>(silentIn + kSilenceMarginMs, kSansReponseMs)));
    else
        Silence.stop();
    for (auto last = LastOf.cbegin(); last != LastOf.cend(); ++last)
        if (!stateOf.contains(last.key()))
            machines << last.key();
    machines.sort();

    QByteArray json = "[";
    for (const QString& machine : machines) {
        const auto last = LastOf.constFind(machine);
        if (json.size() > 1)
            json += ',';
        json +=
            JsonMachine(machine, stateOf.value(machine), last != LastOf.cend() ? &*last : nullptr)
                .array("waiting", JsonWaiting(waiting.value(machine)))
                .line();
    }
    json += ']';
    if (json != Json || !Error.isEmpty()) {
        Json = json;
        Error.clear();
        emit updated();
    }
}
