#pragma once

#include "platform/Thread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The send pump: hands the one-byte send step to the user-interface thread
// again and again until it is told to stop. It sends nothing itself, so the
// port and the file are only ever touched by the user-interface thread.
class TThread_Cn : public platform::TThread {
    Q_OBJECT
public:
    // The pump starts at once unless CreateSuspended is given.
    explicit TThread_Cn(bool CreateSuspended);

    // Sets the stop flag and wakes the pump if it is waiting; returns at once.
    // A step already requested still runs, and sends nothing.
    void Stop();
    // A new load is there: wakes a pump that found nothing to send.
    void Wake();

protected:
    void Execute() override;

private:
    // The step, run on the user-interface thread: sends the next byte of the
    // current load, if there is one and the line takes it.
    void EnvoiOctet();
    // Waits until Wake or Stop, or at most limit.
    void WaitForWork(std::chrono::milliseconds limit);

    uint32_t Ecrits = 0;      // bytes the last step wrote: 1, or 0
    bool RienAEnvoyer = true; // the last step found no byte to send
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool woken_ = false;
};
