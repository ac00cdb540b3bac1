#include "transfer/Thread_Cn.h"

#include "app/MainTarvel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>

namespace {

constexpr uint8_t DC3 = 0x13;

// How long the pump rests after a step that sent nothing. With nothing
// loaded it rests until the poll loads (Wake) or the send stops; the limit
// only bounds a missed wake. A byte the line refused (CTS off, the reader
// not reading) is tried again after a rest that starts short, so the line
// resumes at once after a brief hold, and grows while the line stays held,
// so a stalled line costs no processor time. The next byte out is the same.
constexpr std::chrono::milliseconds kNothingLoaded{100};
constexpr std::chrono::milliseconds kRefusedFirst{1};
constexpr std::chrono::milliseconds kRefusedLongest{50};

} // namespace

TThread_Cn::TThread_Cn(bool CreateSuspended) {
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
    std::chrono::milliseconds rest = kRefusedFirst;
    while (!Terminated()) {
        Synchronize([this] { EnvoiOctet(); });
        if (Ecrits == 1) {
            rest = kRefusedFirst;
        } else if (RienAEnvoyer) {
            WaitForWork(kNothingLoaded);
        } else {
            WaitForWork(rest);
            rest = std::min(2 * rest, kRefusedLongest);
        }
    }
}

void TThread_Cn::EnvoiOctet() {
    Ecrits = 0;
    RienAEnvoyer = true;
    // A step requested before a cancel or the end of the send runs after it:
    // it must not send. The flag is tested before the window is touched, as
    // the last step may run while the window is being destroyed.
    if (Terminated())
        return;
    TForm1& form = *Form1;
    if (form.Transfert != 2 || form.PosTampon >= form.TailleTampon)
        return;
    RienAEnvoyer = false;

    // The first byte of the buffer holds the byte sent (or tried) last: the
    // end of an ISO send looks there to decide on the closing DC3.
    const uint8_t byte = form.Tampon[form.PosTampon];
    form.Tampon[0] = form.Bits == 7 && byte >= 0x80 ? 0x20 : byte;
    Ecrits = form.hCom ? form.hCom->writeByte(form.Tampon[0]) : 0;
    if (Ecrits != 1)
        return; // not taken: the next step tries the same byte again
    ++form.PosTampon;
    if (form.Bits == 7 && form.Tampon[0] == DC3)
        form.PosTampon = form.TailleTampon; // a DC3 ends the load
    // A real UART holds only a FIFO's worth: waiting for the next tick to
    // load would leave the line idle for up to a tick every 4096 bytes.
    if (form.PosTampon >= form.TailleTampon && form.Reste != 0)
        form.ChargeBloc();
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
