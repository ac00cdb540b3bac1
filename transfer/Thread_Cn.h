#pragma once

#include "platform/Thread.h"

#include <chrono>
#include <cstdint>

class TLink;

// The send pump: hands the send step to the link's thread again and again
// until it is told to stop. It sends nothing itself, so the port and the file
// are only ever touched by the link's thread.
class TThread_Cn : public platform::TThread {
    Q_OBJECT
public:
    // The pump starts at once unless CreateSuspended is given.
    TThread_Cn(TLink& link, bool CreateSuspended);
    ~TThread_Cn() override;
    TThread_Cn(const TThread_Cn&) = delete;
    TThread_Cn& operator=(const TThread_Cn&) = delete;

    // Sets the stop flag and wakes the pump if it is waiting; returns at once.
    // A step already requested still runs, and sends nothing.
    void Stop();
    // A new load is there: wakes a pump that found nothing to send.
    void Wake();

protected:
    void Execute() override;

private:
    // What the last step found, which decides how long the pump rests.
    enum class Ligne { RienAEnvoyer, Libre, Pleine, Refusee };

    // The step, run on the link's thread: writes as much of the current load
    // as the line takes now, if there is a load.
    void EnvoiOctet();
    // Waits until Wake or Stop, or until the device takes bytes again when
    // untilWritable is given and the device can tell, or at most limit.
    void WaitForWork(std::chrono::milliseconds limit, bool untilWritable);

    TLink& Link;
    int64_t Ecrits = 0; // bytes the last step wrote
    Ligne Vue = Ligne::RienAEnvoyer;
    bool ChargeRetenue = false; // the last load this pump tried, CTS held back
    int wakeFd_ = -1;           // an eventfd that Wake and Stop signal
    int deviceFd_ = -1;         // the pump's own duplicate of the device's descriptor, or -1
};
