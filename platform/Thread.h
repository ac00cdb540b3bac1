#pragma once

#include <QThread>
#include <atomic>
#include <functional>

namespace platform {

// A worker thread that does its real work on the user-interface thread:
// Execute runs on its own thread and hands steps over with Synchronize.
class TThread : public QThread {
    Q_OBJECT
public:
    TThread() = default;

    // Sets the stop flag and returns at once; Execute sees it at its next test.
    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }

protected:
    virtual void Execute() = 0;
    // Runs fn on the user-interface thread and returns once it has run. The
    // user-interface thread serves it from any event loop, modal ones included,
    // so it must never wait for this thread while a step may be pending.
    void Synchronize(const std::function<void()>& fn);

private:
    void run() final { Execute(); }

    std::atomic<bool> terminated_{false};
};

} // namespace platform
