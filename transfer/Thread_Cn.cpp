#include "transfer/Thread_Cn.h"

#include "transfer/Link.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>

namespace {

constexpr uint8_t DC3 = 0x13;

// How long the pump rests after a step. With nothing loaded it rests until
// the poll loads (Wake) or the send stops; the limit only bounds a missed
// wake. A line whose queue is at the bound is topped up again after a rest
// short enough that the queue never runs dry while the link's thread is busy
// elsewhere for up to a quarter of a second. A device that refused bytes
// below the bound has a buffer of its own that is full (a pseudo-terminal's
// holds seconds of line time): it is tried again less often, since every
// step is two thread switches, the main cost of a send.
constexpr std::chrono::milliseconds kNothingLoaded{100};
constexpr std::chrono::milliseconds kLineFull{25};
constexpr std::chrono::milliseconds kDeviceFull{100};

} // namespace

TThread_Cn::TThread_Cn(TLink& link, bool CreateSuspended) : Link(link) {
    if (!CreateSuspended)
        start();
}

void TThread_Cn::Stop() {
    Terminate();
    Wake();
}

void TThread_Cn::Wake() {
    {
        const std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wakeUp_.notify_one();
}

void TThread_Cn::WaitForWork(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    wakeUp_.wait_for(lock, limit, [this] { return woken_ || Terminated(); });
    woken_ = false;
}

void TThread_Cn::Execute() {
    while (!Terminated()) {
        Synchronize([this] { EnvoiOctet(); });
        if (Vue == Ligne::RienAEnvoyer)
            WaitForWork(kNothingLoaded);
        else if (Vue == Ligne::Pleine)
            WaitForWork(kLineFull);
        else if (Vue == Ligne::Refusee)
            WaitForWork(kDeviceFull);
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
    if (link.Transfert != TLink::Etat::Envoi || link.PosTampon >= link.TailleTampon)
        return;
    Vue = Ligne::Pleine;
    if (!link.hCom)
        return;
    const int64_t queued = std::max<int64_t>(link.hCom->outputQueued(), 0);
    const int64_t room = link.FileSortie() - queued;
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
        link.ChargeBloc();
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
