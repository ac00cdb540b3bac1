#pragma once

#include <QObject>
#include <QSocketNotifier>

// Ctrl+C (SIGINT) and SIGTERM, turned into a signal of the event loop so a
// transfer is cancelled the way the Cancel button does it, with the line
// purged and RTS low, instead of the process dying in the middle of a write.
// While one exists, those signals no longer end the process by themselves.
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
