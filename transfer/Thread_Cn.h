#pragma once

#include "platform/Thread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TLink;

// The send pump: hands the send step to the link's thread again and again
// until it is told to stop. It sends nothing itself, so the port and the file
// are only ever touched by the link's thread.
class TThread_Cn : public platform::TThread {
    Q_OBJECT
public:
    // The pump starts at once unless CreateSuspended is given.
    TThread_Cn(TLink& link, bool CreateSuspended);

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
    // Waits until Wake or Stop, or at most limit.
    void WaitForWork(std::chrono::milliseconds limit);

    TLink& Link;
    int64_t Ecrits = 0; // bytes the last step wrote
    Ligne Vue = Ligne::RienAEnvoyer;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool woken_ = false;
};
