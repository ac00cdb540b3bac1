#pragma once

#include "tests/support/FanucReader.h"

// A Haas-like control with "DC codes" reading a program: it asks for the
// program with DC1, asks again after 5 s of silence, and reads at the line's
// pace. Its buffer size and whether it sends DC3 when full are not in the
// manuals we have, so here it never pauses the sender. It is also said to
// send DC3 after the last '%', without saying in which direction of a
// transfer: not simulated; the reading ends on a byte count or on silence.
class HaasController {
public:
    struct Settings {
        int baud = 9600;
        // 7E1, the usual setting: start + 7 data + parity + stop.
        int bitsPerCharacter = 10;
        int64_t expected = 0;
        double silence = 10;
    };

    // Reads the master side of a pseudo-terminal, as FanucReader does.
    HaasController(int master, const Settings& settings);

    bool finish(int timeoutMs) { return reader_.finish(timeoutMs); }
    const FanucReader::Figures& figures() const { return reader_.figures(); }
    QByteArray received() { return reader_.received(); }

private:
    FanucReader reader_;
};
