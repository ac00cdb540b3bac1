#include "transfer/Thread_Cn.h"

#include "transfer/Link.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr uint8_t DC3 = 0x13;

// How long the pump rests after a step. With nothing loaded it rests until
// the poll loads (Wake) or the send stops; the limit only bounds a missed
// wake. A line whose queue is at the bound is topped up again after a rest
// short enough that the queue never runs dry while the link's thread is busy
// elsewhere for up to a quarter of a second. A device that refused bytes
// below the bound has a buffer of its own that is full (a pseudo-terminal's
// holds more than a second of line time): the pump sleeps until the device
// says it takes bytes again, which it does with most of that buffer still
// full, or tries again after a rest when the device cannot say. Every step
// is two thread switches, the main cost of a send, so the pump never wakes
// for nothing.
constexpr std::chrono::milliseconds kNothingLoaded{100};
constexpr std::chrono::milliseconds kLineFull{25};
constexpr std::chrono::milliseconds kDeviceFull{100};
// Bounds a wait for the device when CTS holds the line for good.
constexpr std::chrono::milliseconds kDeviceStill{1000};

} // namespace

TThread_Cn::TThread_Cn(TLink& link, bool CreateSuspended)
    : Link(link), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // A duplicate of its own: the port may be closed while the pump still
    // waits on it, and its number must not then name another file.
    const int device = link.hCom ? link.hCom->writableDescriptor() : -1;
    if (device >= 0)
        deviceFd_ = ::fcntl(device, F_DUPFD_CLOEXEC, 0);
    if (!CreateSuspended)
        start();
}

TThread_Cn::~TThread_Cn() {
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    if (deviceFd_ >= 0)
        ::close(deviceFd_);
}

void TThread_Cn::Stop() {
    Terminate();
    Wake();
}

void TThread_Cn::Wake() {
    // Only a counter at its limit refuses the write, and it still reads as woken.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = wakeFd_ >= 0 ? ::write(wakeFd_, &one, sizeof one) : 0;
}

void TThread_Cn::WaitForWork(std::chrono::milliseconds limit, bool untilWritable) {
    const bool device = untilWritable && deviceFd_ >= 0;
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {device ? deviceFd_ : -1, POLLOUT, 0}};
    const QDeadlineTimer deadline(device ? kDeviceStill : limit);
    int ready = 0;
    do {
        ready = ::poll(fds, 2, static_cast<int>(deadline.remainingTime()));
    } while (ready < 0 && errno == EINTR);
    // A device that hung up polls ready at once: the poll learns of it at its
    // next tick, and the pump rests meanwhile instead of spinning.
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        fds[1].fd = -1;
        const QDeadlineTimer rest(limit);
        ::poll(fds, 2, static_cast<int>(rest.remainingTime()));
    }
    // Clears the wakes seen; without one there is nothing to clear.
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t cleared =
        wakeFd_ >= 0 ? ::read(wakeFd_, &count, sizeof count) : 0;
}

void TThread_Cn::Execute() {
    while (!Terminated()) {
        Synchronize([this] { EnvoiOctet(); });
        if (Vue == Ligne::RienAEnvoyer)
            WaitForWork(kNothingLoaded, false);
        else if (Vue == Ligne::Pleine)
            WaitForWork(kLineFull, false);
        else if (Vue == Ligne::Refusee)
            WaitForWork(kDeviceFull, true);
    }
}

void TThread_Cn::EnvoiOctet() {
    Ecrits = 0;
    Vue = Ligne::RienAEnvoyer;
    // A step requested before a cancel or the end of the send runs after it:
    // it must not send. The flag is tested before the link is touched, as
    // the last step may run while the link is being destroyed.
    if (Terminated())
        return;
    TLink& link = Link;
    if (link.Transfert != TLink::Etat::Envoi)
        return;
    // A load that CTS held back here is tried again here as often as at a
    // tick, so the line resumes as soon as the controller asks, however
    // rarely the link's user polls.
    if (ChargeRetenue && link.PosTampon >= link.TailleTampon && link.Reste != 0)
        ChargeRetenue = !link.ChargeBloc();
    if (link.PosTampon >= link.TailleTampon)
        return;
    Vue = Ligne::Pleine;
    if (!link.hCom)
        return;
    // A device that cannot tell its queue (a pseudo-terminal) is held back
    // by its own buffer alone: it takes what it has room for.
    const int64_t queued = link.hCom->outputQueued();
    const int64_t room = queued < 0 ? int64_t(sizeof link.Tampon) : link.FileSortie() - queued;
    if (room <= 0)
        return;

    // The bytes as they go out: in ISO a byte of 0x80 or above goes as a
    // blank, and a DC3 is the last byte of its load.
    const bool iso = link.Bits == 7;
    const int64_t offered = std::min<int64_t>(room, link.TailleTampon - link.PosTampon);
    char out[sizeof link.Tampon];
    int64_t count = 0;
    bool endsWithDc3 = false;
    while (count < offered && !endsWithDc3) {
        const uint8_t byte = link.Tampon[link.PosTampon + count];
        out[count++] = static_cast<char>(iso && byte >= 0x80 ? 0x20 : byte);
        endsWithDc3 = iso && byte == DC3;
    }
    Ecrits = std::max<int64_t>(link.hCom->write(out, count), 0);
    // The first byte of the buffer holds the byte sent (or tried) last: the
    // end of an ISO send looks there to decide on the closing DC3.
    link.Tampon[0] = static_cast<uint8_t>(out[Ecrits > 0 ? Ecrits - 1 : 0]);
    if (Ecrits < count)
        Vue = Ligne::Refusee;
    if (Ecrits == 0)
        return; // not taken: the next step tries the same bytes again
    link.PosTampon += static_cast<int32_t>(Ecrits);
    if (Ecrits == count && endsWithDc3)
        link.PosTampon = link.TailleTampon; // a DC3 ends the load
    if (Ecrits == count && count < room)
        Vue = Ligne::Libre;
    // A real UART holds only a fraction of a second: waiting for the next
    // tick to load would leave the line idle every 4096 bytes.
    if (link.PosTampon >= link.TailleTampon && link.Reste != 0)
        ChargeRetenue = !link.ChargeBloc();
}

void TThread_CnRelease::operator()(TThread_Cn* pump) const {
    pump->Stop();
    // The pump may be blocked in Synchronize until this thread runs its step:
    // waiting for it without running that step would never end. Serve the
    // step (it sends nothing now) until the thread has finished.
    while (!pump->wait(QDeadlineTimer(1)))
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    delete pump;
}
