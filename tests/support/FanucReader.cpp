#include "tests/support/FanucReader.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kDc1 = 0x11;
constexpr char kDc3 = 0x13;

// The slave side is open and set up for a line: no longer a terminal in
// cooked mode, which would echo a DC1 back or hold it as a line's start,
// whereas an operator presses Read once the PC waits. On a pseudo-terminal
// the master's attributes are the slave's.
bool slaveReady(int master) {
    pollfd pfd{master, POLLIN, 0};
    poll(&pfd, 1, 0);
    termios tio{};
    return !(pfd.revents & POLLHUP) && tcgetattr(master, &tio) == 0 &&
           !(tio.c_lflag & (ICANON | ECHO));
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The reading itself, in the child. Only system calls and the C++ library.
FanucReader::Figures readLine(int master, int record, const FanucReader::Settings& s) {
    FanucReader::Figures f;
    const double pace = double(s.baud) / s.bitsPerCharacter;
    const double runPace = s.runShare * pace;
    const double start = sim::now();
    auto sendCode = [&](char code) {
        sim::writeAll(master, &code, 1, 1000);
        return sim::now();
    };

    double level = 0; // bytes in the buffer
    double drainedAt = start;
    double slot = start; // earliest time the line can hand over its next byte
    bool idle = true;
    double quietSince = start;
    double lastDc1 = 0;
    bool paused = false;
    int64_t afterDc3 = 0;
    double resumedAt = 0; // a DC1 that ended a pause, until the next byte
    std::vector<double> resumes;
    std::vector<char> buffer(65536);

    if (s.askWithDc1) {
        while (!slaveReady(master) && sim::now() - start < std::max(s.silence, s.firstByteTimeout))
            sim::napUntil(sim::now() + 0.001);
        lastDc1 = f.firstDc1 = sendCode(kDc1);
        ++f.dc1Sent;
    }
    for (;;) {
        double t = sim::now();
        level = std::max(0.0, level - runPace * (t - drainedAt));
        drainedAt = t;
        if (paused && level <= s.lowWater) {
            paused = false;
            lastDc1 = resumedAt = sendCode(kDc1);
            ++f.dc1Sent;
        }
        if (s.expected > 0 && f.bytes >= s.expected) {
            f.complete = true;
            break;
        }
        const double limit =
            f.bytes == 0 && s.firstByteTimeout > 0 ? s.firstByteTimeout : s.silence;
        if (t - quietSince > limit)
            break;
        if (s.repeatDc1After > 0 && !paused &&
            t - std::max(quietSince, lastDc1) >= s.repeatDc1After) {
            lastDc1 = sendCode(kDc1);
            ++f.dc1Sent;
        }
        // Running the program brings the buffer down to its low-water mark then.
        const double dc1Due = paused ? t + (level - s.lowWater) / runPace : t + 1;
        // The line has not finished carrying the next character yet.
        if (t < slot) {
            sim::napUntil(std::min(slot, dc1Due));
            continue;
        }
        // Short waits: a pause must end on time even while nothing comes.
        const double wait = std::clamp(dc1Due - t, 0.0, 0.002);
        const timespec timeout{0, long(wait * 1e9)};
        pollfd pfd{master, POLLIN, 0};
        if (ppoll(&pfd, 1, &timeout, nullptr) <= 0 || !(pfd.revents & POLLIN)) {
            if (pfd.revents & POLLHUP) // no slave open: the poll does not wait
                sim::napUntil(sim::now() + 0.001);
            idle = true;
            continue;
        }
        t = sim::now();
        if (idle) // the line carried nothing until now: no time is banked
            slot = std::max(slot, t);
        idle = false;
        int64_t want = 1 + int64_t((t - slot) * pace);
        // Read up to the high-water mark only, so the DC3 goes out right
        // after the byte that filled the buffer, before any later one.
        if (!paused)
            want = std::min<int64_t>(want, std::max<int64_t>(1, std::ceil(s.highWater - level)));
        if (s.expected > 0) // what follows is no part of this reading
            want = std::min<int64_t>(want, s.expected - f.bytes);
        want = std::min<int64_t>(want, int64_t(buffer.size()));
        const ssize_t n = read(master, buffer.data(), size_t(want));
        if (n <= 0) { // the slave side went away
            idle = true;
            sim::napUntil(sim::now() + 0.001);
            continue;
        }
        t = sim::now();
        slot += n / pace;
        idle = n < want; // the sender had no more
        if (record >= 0)
            sim::writeAll(record, buffer.data(), size_t(n), 10000);
        if (f.bytes == 0)
            f.firstByte = t;
        f.lastByte = quietSince = t;
        f.bytes += n;
        level += n;
        if (resumedAt > 0) {
            resumes.push_back(t - resumedAt);
            resumedAt = 0;
        }
        if (paused) {
            afterDc3 += n;
            f.worstAfterDc3 = std::max(f.worstAfterDc3, afterDc3);
            if (afterDc3 > FanucReader::kAllowedAfterDc3)
                f.alarm087 = true;
        } else if (level >= s.highWater) {
            paused = true;
            afterDc3 = 0;
            ++f.pauses;
            sendCode(kDc3);
            // A reader that fell behind the line (its process not run in
            // time) finds bytes queued that a control keeping up would have
            // had before its DC3: they are not the sender's, up to how far
            // behind the line the reader is.
            int queued = 0;
            if (ioctl(master, FIONREAD, &queued) == 0)
                afterDc3 = -std::clamp<int64_t>(int64_t((sim::now() - slot) * pace), 0, queued);
        }
        // A real control would stop in alarm; the simulator records it and
        // goes on, so that a test still sees every byte that came.
        if (level > s.capacity)
            f.alarm087 = true;
    }
    f.medianResume = median(resumes);
    return f;
}

} // namespace

FanucReader::FanucReader(int master, const Settings& settings) {
    record_.open();
    const int record = record_.handle();
    child_.start([master, record, settings](int report) {
        const Figures f = readLine(master, record, settings);
        sim::writeAll(report, reinterpret_cast<const char*>(&f), sizeof f, 10000);
    });
}

bool FanucReader::finish(int timeoutMs) {
    return child_.wait(&figures_, sizeof figures_, timeoutMs);
}

QByteArray FanucReader::received() {
    record_.seek(0);
    return record_.readAll();
}

QByteArray programText(int64_t size) {
    QByteArray text = "%\nO0001\n";
    for (int line = 0; text.size() < size; ++line)
        text += "N" + QByteArray::number(line * 10) + " G01 X12.500 Y-3.250 F200\n";
    text.truncate(size);
    return text;
}
