#pragma once

#include "tests/support/PacedChild.h"

#include <QByteArray>
#include <QTemporaryFile>
#include <cstdint>

// A controller reading a program from the line, on the master side of a
// pseudo-terminal whose slave the program under test opens as its serial
// port. It runs in a child process (see PacedChild) and models a Fanuc-like
// control loading from its reader/punch interface:
//  - it takes bytes from the line no faster than the line carries them,
//    baud / bits-per-character a second, into a buffer;
//  - the buffer empties more slowly, as the control runs the program;
//  - DC3 goes out when the buffer reaches its high-water mark, DC1 when it
//    is back down to its low-water mark;
//  - the bytes taken after a DC3 until its DC1 are counted: more than 10 is
//    the control's alarm 087 (buffer overflow).
// A pseudo-terminal holds whatever the sender wrote ahead, so "after the
// DC3" means taken from the pseudo-terminal after the DC3 was written, which
// is what a real line would still deliver; less, when the reader itself fell
// behind the line's pace, the bytes that came meanwhile.
class FanucReader {
public:
    // The more characters a control accepts after its DC3.
    static constexpr int kAllowedAfterDc3 = 10;

    struct Settings {
        int baud = 4800;
        // Start + data + parity + stop bits: 7E2 is 11, 8N1 is 10.
        int bitsPerCharacter = 11;
        // The control's input buffer is not in the manuals we have: these
        // sizes are this simulator's, chosen for hundreds of pauses per MiB
        // (one every (high - low) / (1 - runShare) bytes).
        int64_t capacity = 2048;
        int64_t highWater = 1536;
        int64_t lowWater = 512;
        // The pace at which running the program empties the buffer, as a
        // share of the line's pace (below 1, or the buffer never fills).
        double runShare = 0.5;
        // The reading ends once this many bytes came (0: only at silence),
        // taking no byte beyond them,
        int64_t expected = 0;
        // or after this many seconds without a byte; before the first byte,
        // after firstByteTimeout instead when it is above 0.
        double silence = 5;
        double firstByteTimeout = 0;
        // Sends DC1 first, as a control asking for the program when the
        // operator presses Read.
        bool askWithDc1 = false;
        // Sends DC1 again after this many seconds without a byte (0: never).
        double repeatDc1After = 0;
    };

    // What the reading came to. Times are sim::now() seconds, 0 when none.
    struct Figures {
        int64_t bytes = 0;
        int pauses = 0;
        int64_t worstAfterDc3 = 0;
        bool alarm087 = false;
        // Ended on the expected count (rather than on silence).
        bool complete = false;
        double firstByte = 0;
        double lastByte = 0;
        double firstDc1 = 0;
        // Median time from a DC1 that resumed a pause to the next byte.
        double medianResume = 0;
        int dc1Sent = 0;
    };

    // Starts reading the master side of a pseudo-terminal; the descriptor
    // stays the caller's, who must not read it meanwhile.
    FanucReader(int master, const Settings& settings);

    // Waits for the end of the reading (up to timeoutMs) and returns its
    // figures; false when the child did not report in time.
    bool finish(int timeoutMs);
    const Figures& figures() const { return figures_; }
    // Every byte taken from the line, in order, once finished.
    QByteArray received();

private:
    QTemporaryFile record_;
    sim::PacedChild child_;
    Figures figures_;
};

// A part program's text of about size bytes, in the characters a control
// reads: blocks of a straight move, cut at size.
QByteArray programText(int64_t size);
