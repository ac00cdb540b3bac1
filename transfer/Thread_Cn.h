#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

class TEnvoi;

// The send pump: runs its send's steps as the line takes bytes. It runs on
// the link's own thread and waits on the line itself: the device saying it
// takes bytes again, the controller's DC1 and DC3 arriving, the time the
// line's pace needs, or a new load. Nothing is polled while nothing can move.
class TThread_Cn : public QObject {
    Q_OBJECT
public:
    explicit TThread_Cn(TEnvoi& envoi);
    ~TThread_Cn() override;
    TThread_Cn(const TThread_Cn&) = delete;
    TThread_Cn& operator=(const TThread_Cn&) = delete;

    // No further step: the send has ended or was cancelled.
    void Stop();
    // Something may move (a new load, the line, the controller): a step
    // runs soon, once however often it is asked for meanwhile.
    void Wake();

private:
    // One step of the send, and the next one planned as it asks.
    void EnvoiOctet();
    // The next step in ms at the latest.
    void Planifie(int64_t ms);

    TEnvoi& Envoi;
    QTimer Minuteur;
    bool Prevu = false;  // a step is already queued
    bool Arrete = false; // Stop was called
};
