#pragma once

#include <QElapsedTimer>
#include <cstdint>
#include <deque>

// The rate of a running transfer as the operator wants to read it: over the last few seconds, so
// that a controller which held the line a while ago no longer weighs on the time left, and a line
// that has just stopped shows it within a few seconds. It is fed by whoever already polls the
// transfer; it keeps no timer of its own.
class TDebit {
public:
    // How far back the rate looks.
    static constexpr int64_t kFenetreMs = 5000;
    // Less than this of readings gives no rate: the first ticks' counts are mostly the line's
    // buffers filling.
    static constexpr int64_t kMinimumMs = 1000;

    // A new transfer: its clock starts, nothing is known yet.
    void start();
    // What the transfer has done by now: bytes the port took, or bytes stored.
    void note(int64_t faits);
    // The same, read at ms milliseconds after start() (a clock of the caller's).
    void note(int64_t faits, int64_t ms);

    // Bytes a second over the last few seconds; below 0 while not known.
    double debit() const;
    // Seconds until annonces bytes are done at that rate; below 0 while not known or while the
    // line stands still.
    int64_t secondesRestantes(int64_t annonces) const;
    // Percent of annonces done, 0 to 100.
    static int pourcent(int64_t faits, int64_t annonces);

private:
    struct Lecture {
        int64_t ms;
        int64_t faits;
    };
    QElapsedTimer clock_;
    std::deque<Lecture> lectures_;
};
