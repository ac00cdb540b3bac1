#pragma once

#include "tests/support/PacedChild.h"

#include <QByteArray>
#include <cstdint>

// A Fanuc-like control punching a program out with DC codes: DC2, the
// program, DC4, at the line's pace, from a child process on the master side
// of a pseudo-terminal. It never sends DC3. Whether it stops for a DC3 from
// the PC while punching is not in the manuals we have: it does not here.
class FanucPunch {
public:
    struct Figures {
        // Bytes written, DC2 and DC4 included.
        int64_t bytes = 0;
        // All of them went out; false when the line refused them for 10 s.
        bool complete = false;
        double firstByte = 0;
        double lastByte = 0;
    };

    // bitsPerCharacter: 11 for 7E2, 10 for 8N1.
    FanucPunch(int master, const QByteArray& program, int baud, int bitsPerCharacter = 11);

    bool finish(int timeoutMs) { return child_.wait(&figures_, sizeof figures_, timeoutMs); }
    const Figures& figures() const { return figures_; }

private:
    sim::PacedChild child_;
    Figures figures_;
};
