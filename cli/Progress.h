#pragma once

#include "transfer/Debit.h"

#include <cstdint>

// The progress of a transfer on standard error, rewritten in place, when
// standard error is a terminal; silent otherwise, so scripts and logs get
// only the final message.
class Progress {
public:
    Progress();
    void start();
    // Why a send stands still when the control holds it: its XOFF, or the
    // DC1 it has yet to ask for the program with.
    enum class Halt { None, Xoff, WaitingDc1 };
    // done bytes of total; a total below 0 is not known (a reception).
    void show(int64_t done, int64_t total, Halt halt = Halt::None);
    // Ends the line the progress was written on.
    void finish();

private:
    bool terminal_ = false;
    bool shown_ = false;
    TDebit debit_;
};
