#pragma once

#include <QObject>
#include <QSocketNotifier>

// The signals that ask a transfer to stop (Ctrl+C's SIGINT, SIGTERM, the
// terminal's SIGHUP, Ctrl+\'s SIGQUIT), turned into a signal of the event
// loop so a transfer is cancelled the way the Cancel button does it, with the
// line purged and RTS low, instead of the process dying in the middle of a
// write. While one exists, those signals no longer end the process by
// themselves.
class StopSignal : public QObject {
    Q_OBJECT
public:
    StopSignal();
    ~StopSignal() override;

signals:
    void raised();

private:
    QSocketNotifier* notifier_ = nullptr;
};

// A failed write must fail as a write, with its errno, for the rest of the
// process: a standard error nobody reads any more (SIGPIPE) and a file past
// the size limit (SIGXFSZ, "File too large") otherwise kill a transfer
// without a word.
void IgnoreWriteSignals();
