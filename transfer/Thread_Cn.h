#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

class TLink;

// The send pump: moves the current load out as the line takes it. It runs
// on the link's own thread and waits on the line itself: the device saying
// it takes bytes again, the controller's DC1 and DC3 arriving, the time the
// line's pace needs, or a new load. Nothing is polled while nothing can move.
class TThread_Cn : public QObject {
    Q_OBJECT
public:
    explicit TThread_Cn(TLink& link);
    ~TThread_Cn() override;
    TThread_Cn(const TThread_Cn&) = delete;
    TThread_Cn& operator=(const TThread_Cn&) = delete;

    // No further step: the send has ended or was cancelled.
    void Stop();
    // Something may move (a new load, the line, the controller): a step
    // runs soon, once however often it is asked for meanwhile.
    void Wake();

private:
    // The step: reads the controller's flow characters where they matter,
    // then writes as much of the current load as the line takes now.
    void EnvoiOctet();
    // The next step in ms at the latest.
    void Planifie(int64_t ms);
    // Reads what the controller sent; false when the line failed.
    bool LitControle();
    // Bytes a paced line may have in flight: under XON/XOFF a handful, so a
    // DC3 stops the send within ten characters; with no flow control a
    // fraction of a second.
    int64_t Fenetre() const;

    TLink& Link;
    QTimer Minuteur;
    bool Prevu = false;         // a step is already queued
    bool Arrete = false;        // Stop was called
    bool ChargeRetenue = false; // the last load this pump tried, CTS held back
};
