#include "transfer/Link.h"

void TLink::EcouteEntree(bool on) {
    // The send's pump owns the device's wake-up while it sends.
    if (!hCom || EnCours)
        return;
    if (!on) {
        hCom->watchInput(false);
        hCom->setWakeup({});
        return;
    }
    hCom->setWakeup([this] {
        // Once: a readiness that nobody reads yet would call again and again.
        if (hCom)
            hCom->watchInput(false);
        // Queued: the device's notifier is what calls, and its user may close it.
        QMetaObject::invokeMethod(
            this, [this] { emit entreeEnAttente(); }, Qt::QueuedConnection);
    });
    hCom->watchInput(true);
    // What the control punched into a send is there to read already.
    if (Transfert == Etat::Reception && !Poincon.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { emit entreeEnAttente(); }, Qt::QueuedConnection);
}
