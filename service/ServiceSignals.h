#pragma once

#include <QObject>

class QSocketNotifier;

// The signals a service answers, turned into signals of the event loop:
// SIGTERM and SIGINT stop it (the transfer that runs is cancelled as the
// Cancel button does it), SIGHUP asks it to read its settings again. While
// one exists, those signals no longer end the process by themselves.
class TSignauxService : public QObject {
    Q_OBJECT
public:
    TSignauxService();
    ~TSignauxService() override;

signals:
    void arret();
    void relecture();

private:
    QSocketNotifier* notifier_ = nullptr;
};
