/*
 * Drives a send step by step from the event loop: each step's answer may queue another through
 * Wake, arm the single timer through Planifie, or both. The send's own wakes come through the
 * callback set at construction, which Stop removes.
 */
#include "transfer/Thread_Cn.h"

#include "transfer/Envoi.h"

#include <algorithm>

TThread_Cn::TThread_Cn(TEnvoi& envoi) : Envoi(envoi) {
    Minuteur.setSingleShot(true);
    Minuteur.setTimerType(Qt::PreciseTimer);
    connect(&Minuteur, &QTimer::timeout, this, &TThread_Cn::EnvoiOctet);
    Envoi.Surveiller([this] { Wake(); });
}

TThread_Cn::~TThread_Cn() {
    Stop();
}

void TThread_Cn::Stop() {
    Arrete = true;
    Minuteur.stop();
    Envoi.Surveiller({});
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
            // Cleared before the step, so a wake asked for during it queues another.
            Prevu = false;
            EnvoiOctet();
        },
        Qt::QueuedConnection);
}

void TThread_Cn::Planifie(int64_t ms) {
    ms = std::max<int64_t>(ms, 1);
    // The earlier deadline wins: with 5 ms left, asking for 20 changes nothing, asking for 2
    // restarts the timer.
    if (!Minuteur.isActive() || Minuteur.remainingTime() > ms)
        Minuteur.start(static_cast<int>(ms));
}

void TThread_Cn::EnvoiOctet() {
    if (Arrete)
        return;
    const TEnvoi::TPas pas = Envoi.Pas();
    if (pas.dansMs >= 0)
        Planifie(pas.dansMs);
    if (pas.encore)
        Wake();
}
