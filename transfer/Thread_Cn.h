#pragma once

#include "platform/Thread.h"

// The send pump: hands the one-byte send step to the user-interface thread
// again and again until it is told to stop.
class TThread_Cn : public platform::TThread {
    Q_OBJECT
public:
    explicit TThread_Cn(bool CreateSuspended);

protected:
    void Execute() override;
};
