#include "transfer/Thread_Cn.h"

#include "transfer/Link.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t DC1 = 0x11;
constexpr uint8_t DC3 = 0x13;

// A line whose queue is at its bound is topped up again after a rest short
// enough that the queue never runs dry while the link's thread is busy
// elsewhere for up to a quarter of a second.
constexpr int64_t kLineFull = 25;
// A device that refused bytes says when it takes them again; this only
// bounds a wait for one that cannot say (CTS holding a line for good).
constexpr int64_t kDeviceStill = 1000;
// Under XON/XOFF the pump keeps this much line time in flight, and at least
// kHandful bytes: a DC3 then finds at most that many still to arrive.
constexpr double kSoftwareAhead = 0.004;
constexpr int64_t kHandful = 4;

} // namespace

TThread_Cn::TThread_Cn(TLink& link) : Link(link) {
    Minuteur.setSingleShot(true);
    Minuteur.setTimerType(Qt::PreciseTimer);
    connect(&Minuteur, &QTimer::timeout, this, &TThread_Cn::EnvoiOctet);
    if (Link.hCom) {
        Link.hCom->setWakeup([this] { Wake(); });
        // The controller's DC3 and DC1 are read as they come; so is the DC1
        // a send waits for, whatever the flow control.
        Link.hCom->watchInput(Link.Config.Flux == platform::FlowControl::Software || Link.Pause);
    }
}

TThread_Cn::~TThread_Cn() {
    Stop();
}

void TThread_Cn::Stop() {
    Arrete = true;
    Minuteur.stop();
    if (Link.hCom) {
        Link.hCom->watchInput(false);
        Link.hCom->watchOutput(false);
        Link.hCom->setWakeup({});
    }
}

void TThread_Cn::Wake() {
    if (Prevu || Arrete)
        return;
    Prevu = true;
    // Queued: a device's notifier or the link itself may be what asks, and
    // the step must not run inside them.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Prevu = false;
            EnvoiOctet();
        },
        Qt::QueuedConnection);
}

void TThread_Cn::Planifie(int64_t ms) {
    ms = std::max<int64_t>(ms, 1);
    if (!Minuteur.isActive() || Minuteur.remainingTime() > ms)
        Minuteur.start(static_cast<int>(ms));
}

int64_t TThread_Cn::Fenetre() const {
    if (Link.Config.Flux == platform::FlowControl::Software)
        return std::max<int64_t>(kHandful,
                                 std::llround(Link.Rythme.bytesPerSecond() * kSoftwareAhead));
    return Link.FileSortie();
}

bool TThread_Cn::LitControle() {
    char in[512];
    for (;;) {
        const int64_t waiting = Link.hCom->bytesWaiting();
        if (waiting < 0)
            return false;
        if (waiting == 0)
            return true;
        const int64_t count = Link.hCom->read(in, std::min<int64_t>(waiting, sizeof in));
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        // Only the last flow character counts; anything else the controller
        // says during a send is not for the send.
        for (int64_t i = 0; i < count; ++i) {
            const auto byte = static_cast<uint8_t>(in[i]);
            if (byte == DC1)
                Link.Pause = Link.AttenteDebut = false;
            else if (byte == DC3 && Link.Config.Flux == platform::FlowControl::Software)
                Link.Pause = true;
        }
    }
}

void TThread_Cn::EnvoiOctet() {
    TLink& link = Link;
    if (Arrete || link.Transfert != TLink::Etat::Envoi || !link.hCom)
        return;
    const bool software = link.Config.Flux == platform::FlowControl::Software;
    if (software || link.Pause) {
        const bool attendait = link.Pause;
        if (!LitControle()) {
            // A line that failed would wake the pump again and again: the
            // poll ends the send at its next tick.
            link.hCom->watchInput(false);
            link.hCom->watchOutput(false);
            return;
        }
        if (!software && attendait && !link.Pause)
            link.hCom->watchInput(false);
    }
    if (link.Pause)
        return; // the controller's DC1 wakes the pump
    // A load that CTS held back here is tried again here as often as at a
    // tick, so the line resumes as soon as the controller asks, however
    // rarely the link's user polls.
    if (ChargeRetenue && link.PosTampon >= link.TailleTampon && link.Reste != 0)
        ChargeRetenue = !link.ChargeBloc();
    if (link.PosTampon >= link.TailleTampon)
        return; // the poll's next load wakes the pump

    int64_t room = 0;
    if (link.Config.Flux == platform::FlowControl::Hardware) {
        // A device that cannot tell its queue (a pseudo-terminal) is held
        // back by its own buffer alone: it takes what it has room for.
        const int64_t queued = link.hCom->outputQueued();
        room = queued < 0 ? int64_t(sizeof link.Tampon) : link.FileSortie() - queued;
        if (room <= 0) {
            Planifie(kLineFull);
            return;
        }
    } else {
        // Paced by the line's rate: what was given to the line and has not
        // yet had the time to leave is still in flight. The device's own
        // count would only add what it cannot know to be gone (a network
        // peer's acknowledgement held back), and a device that is truly
        // full refuses the bytes.
        const int64_t window = Fenetre();
        const int64_t inFlight = link.Rythme.pending();
        room = window - inFlight;
        if (room <= 0) {
            // Topped up again once a quarter of the window has left: the rest
            // is the margin for a late wake before the line would fall idle.
            const int64_t refill = window - std::max<int64_t>(1, window / 4);
            Planifie(std::llround((inFlight - refill) * 1000.0 / Link.Rythme.bytesPerSecond()));
            return;
        }
    }

    // The bytes as they go out: in ISO a byte of 0x80 or above goes as a
    // blank, and a DC3 is the last byte of its load.
    const bool iso = link.Config.iso();
    const int64_t offered = std::min<int64_t>(room, link.TailleTampon - link.PosTampon);
    char out[sizeof link.Tampon];
    int64_t count = 0;
    bool endsWithDc3 = false;
    while (count < offered && !endsWithDc3) {
        const uint8_t byte = link.Tampon[link.PosTampon + count];
        out[count++] = static_cast<char>(iso && byte >= 0x80 ? 0x20 : byte);
        endsWithDc3 = iso && byte == DC3;
    }
    const int64_t taken = link.hCom->write(out, count);
    if (taken < 0) {
        // A failed line polls ready again and again: the pump leaves it to
        // the poll, which ends the send at its next tick.
        link.hCom->watchInput(false);
        return;
    }
    const int64_t written = taken;
    link.Rythme.add(written);
    link.Sortis += written;
    // The first byte of the buffer holds the byte sent (or tried) last: the
    // end of an ISO send looks there to decide on the closing DC3.
    link.Tampon[0] = static_cast<uint8_t>(out[written > 0 ? written - 1 : 0]);
    if (written < count) {
        // The device's own buffer is full: it says when it takes more.
        link.hCom->watchOutput(true);
        Planifie(kDeviceStill);
    }
    if (written == 0)
        return; // not taken: the next step tries the same bytes again
    link.PosTampon += static_cast<int32_t>(written);
    if (written == count && endsWithDc3)
        link.PosTampon = link.TailleTampon; // a DC3 ends the load
    // A real UART holds only a fraction of a second: waiting for the next
    // tick to load would leave the line idle every 4096 bytes.
    if (link.PosTampon >= link.TailleTampon && link.Reste != 0)
        ChargeRetenue = !link.ChargeBloc();
    if (written == count && link.PosTampon < link.TailleTampon)
        Wake(); // the line may take more at once
}
