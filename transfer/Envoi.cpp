#include "transfer/Envoi.h"

#include "transfer/Thread_Cn.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t DC1 = 0x11;
constexpr uint8_t DC3 = 0x13;
constexpr uint8_t NUL = 0x00;
constexpr uint8_t DEL = 0x7f;
constexpr int64_t kSendLoad = 4096;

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

TEnvoi::TEnvoi(const TLigneEnvoi& ligne, TSource source)
    : Ligne(ligne), Source(std::move(source)), Reste(Source.taille()) {
    // The control asks for the program with DC1 when its operator presses Read.
    Etape = Ligne.config.AttenteXon ? Phase::AttenteDc1 : Phase::Donnees;
    Pump = std::make_unique<TThread_Cn>(*this);
}

TEnvoi::~TEnvoi() {
    Pump.reset();
    Source.Fermer();
}

int64_t TEnvoi::reste() const {
    const int64_t left = Reste + TailleTampon - PosTampon;
    return annonces() - Source.PositionFichier(Source.taille() - left);
}

void TEnvoi::Surveiller(std::function<void()> reveil) {
    platform::SerialDevice* com = Ligne.com.get();
    if (!com)
        return;
    if (!reveil) {
        com->watchInput(false);
        com->watchOutput(false);
        com->setWakeup({});
        return;
    }
    com->setWakeup(std::move(reveil));
    // The controller's DC3 and DC1 are read as they come; so is the DC1 a
    // send waits for, whatever the flow control.
    com->watchInput(Ligne.config.Flux == platform::FlowControl::Software || enPause());
}

void TEnvoi::ArreterPompe() {
    if (Pump)
        Pump->Stop();
}

bool TEnvoi::Dc3Du() const {
    return Ligne.config.iso() && !Echec && Dernier != DC3;
}

TEnvoi::Phase TEnvoi::Suite() const {
    if (!ChargeVide() || Reste != 0)
        return Phase::Donnees;
    return Dc3Du() ? Phase::Dc3Final : Phase::Vidange;
}

void TEnvoi::Avance() {
    if ((Etape == Phase::Donnees || Etape == Phase::CtsRetenu) && ChargeVide() && Reste == 0)
        Etape = Suite();
}

bool TEnvoi::Charge() {
    // Under hardware flow control loads are made only while the controller
    // asks for characters; a three-wire line has no CTS to ask with.
    if (Ligne.com)
        Ligne.com->modemStatus(Ligne.modem);
    const bool cts = Ligne.modem & platform::ModemCtsOn;
    emit ctsVu(cts);
    if (!cts && Ligne.config.Flux == platform::FlowControl::Hardware) {
        if (Etape == Phase::Donnees)
            Etape = Phase::CtsRetenu;
        return false;
    }
    if (Etape == Phase::CtsRetenu)
        Etape = Phase::Donnees;
    // Never past the size announced at the start, should the file grow.
    int64_t read = Source.Lire(reinterpret_cast<char*>(Tampon.data()), std::min(kSendLoad, Reste));
    if (read <= 0) {
        // The file shrank, or cannot be read any more: the send ends here,
        // as if this were its end.
        Echec = TEchec{Source.PositionFichier(Source.taille() - Reste),
                       read < 0 ? Source.lastError() : 0};
        read = 0;
        Reste = 0;
    }
    Reste -= read;
    PosTampon = 0;
    TailleTampon = static_cast<int32_t>(read);
    Avance();
    if (Pump)
        Pump->Wake();
    return true;
}

bool TEnvoi::Tick() {
    // A send the control punched into is ended by its link, never taken for
    // one that went to its end.
    if (Etape == Phase::Fini)
        return false;
    if (!ChargeVide())
        return false;
    if (Reste != 0) {
        Charge();
        return false;
    }
    // The pump is what reads the controller's DC1: while its XOFF holds the
    // closing DC3 it keeps reading, or the send would wait for good.
    if (!enPause())
        ArreterPompe();
    // A closing DC3 that CTS holds back is not tried again; one that a line
    // merely still busy with the data refused (a virtual port whose reader is
    // behind), or that the controller's XOFF holds, is tried again at the
    // next tick rather than lost. A send cut short gets none: as after a
    // cancel, the controller must not take what it has for a whole program.
    if (Etape == Phase::Dc3Final) {
        const char dc3 = DC3;
        platform::SerialDevice* com = Ligne.com.get();
        const int64_t taken = com ? com->write(&dc3, 1) : 0;
        Ligne.rythme.add(std::max<int64_t>(taken, 0));
        uint32_t modem = 0;
        const bool busy = taken != 1 && com &&
                          (Ligne.config.Flux != platform::FlowControl::Hardware ||
                           (com->modemStatus(modem) && (modem & platform::ModemCtsOn)));
        if (!busy) {
            Dernier = DC3;
            Etape = Phase::Vidange;
        }
    }
    return true;
}

bool TEnvoi::Vide() {
    // The end is announced when the last byte has left the port, not while
    // it still waits in the device's output queue.
    platform::SerialDevice* com = Ligne.com.get();
    const bool paced = Ligne.config.Flux != platform::FlowControl::Hardware;
    return ChargeVide() && Reste == 0 && !Dc3Du() && (!com || com->outputQueued() <= 0) &&
           (!paced || Ligne.rythme.pending() == 0);
}

bool TEnvoi::Annuler() {
    ArreterPompe();
    Etape = Phase::Fini;
    platform::SerialDevice* com = Ligne.com.get();
    if (!com)
        return true;
    // What waits in the output queue is file the operator has just stopped:
    // it is dropped, so nothing but the UART's own FIFO leaves, and it does
    // not count as sent. The count is the device's: the line's pace says
    // what should have left by now, not what the device still holds, and on
    // a line that delivers at once (a pseudo-terminal) it would count bytes
    // the control has already read as never sent.
    const int64_t queued = com->outputQueued();
    Sortis -= std::min(std::max<int64_t>(queued, 0), Sortis);
    com->purgeOutput();
    return queued >= 0;
}

int64_t TEnvoi::Fenetre() const {
    if (Ligne.config.Flux == platform::FlowControl::Software)
        return std::max<int64_t>(kHandful,
                                 std::llround(Ligne.rythme.bytesPerSecond() * kSoftwareAhead));
    return Ligne.config.FileSortie();
}

bool TEnvoi::LitControle() {
    char in[512];
    platform::SerialDevice& com = *Ligne.com;
    for (;;) {
        const int64_t waiting = com.bytesWaiting();
        if (waiting < 0)
            return false;
        if (waiting == 0)
            return true;
        const int64_t count = com.read(in, std::min<int64_t>(waiting, sizeof in));
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        // Only the last flow character counts; anything else the controller
        // says while the send runs is not for the send. While it holds the
        // send, it may punch instead of reading on: from its first byte that
        // is not DC1, DC3, NUL or DEL the rest is its program, kept for the
        // next reception, and the send is over. NUL and DEL are the feed a
        // tape leader or a rubbed-out character leaves on the line: no
        // program starts with them, and they do not end the pause.
        for (int64_t i = 0; i < count; ++i) {
            const auto byte = static_cast<uint8_t>(in[i]);
            if (byte == DC1 && enPause())
                Etape = Suite();
            else if (byte == DC3 && Ligne.config.Flux == platform::FlowControl::Software &&
                     Etape != Phase::AttenteDc1)
                Etape = Phase::Xoff;
            else if (enPause() && byte != DC1 && byte != DC3 && byte != NUL && byte != DEL) {
                Poinconne(in + i, count - i);
                return true;
            }
        }
    }
}

// What follows in the line's input is left there, in order behind these
// bytes, for the reception that takes them.
void TEnvoi::Poinconne(const char* octets, int64_t nombre) {
    Poincon.append(octets, nombre);
    ArreterPompe();
    Etape = Phase::Fini;
    emit poinconne();
}

TEnvoi::TPas TEnvoi::Pas() {
    platform::SerialDevice* com = Ligne.com.get();
    if (Etape == Phase::Fini || !com)
        return {};
    const bool software = Ligne.config.Flux == platform::FlowControl::Software;
    if (software || enPause()) {
        const bool attendait = enPause();
        if (!LitControle()) {
            // A line that failed would wake the pump again and again: the
            // poll ends the send at its next tick.
            com->watchInput(false);
            com->watchOutput(false);
            return {};
        }
        if (Etape == Phase::Fini)
            return {}; // punched: nothing more goes out
        if (!software && attendait && !enPause())
            com->watchInput(false);
    }
    if (enPause())
        return {}; // the controller's DC1 wakes the pump
    // A load that CTS held back is tried again here as often as at a tick,
    // so the line resumes as soon as the controller asks, however rarely the
    // link's user polls.
    if (Etape == Phase::CtsRetenu && ChargeVide() && Reste != 0)
        Charge();
    if (ChargeVide())
        return {}; // the poll's next load wakes the pump

    int64_t room = 0;
    if (Ligne.config.Flux == platform::FlowControl::Hardware) {
        // A device that cannot tell its queue (a pseudo-terminal) is held
        // back by its own buffer alone: it takes what it has room for.
        const int64_t queued = com->outputQueued();
        room = queued < 0 ? int64_t(sizeof Tampon) : Ligne.config.FileSortie() - queued;
        if (room <= 0)
            return {kLineFull, false};
    } else {
        // Paced by the line's rate: what was given to the line and has not
        // yet had the time to leave is still in flight. The device's own
        // count would only add what it cannot know to be gone (a network
        // peer's acknowledgement held back), and a device that is truly
        // full refuses the bytes.
        const int64_t window = Fenetre();
        const int64_t inFlight = Ligne.rythme.pending();
        room = window - inFlight;
        if (room <= 0) {
            // Topped up again once a quarter of the window has left: the rest
            // is the margin for a late wake before the line would fall idle.
            const int64_t refill = window - std::max<int64_t>(1, window / 4);
            return {std::llround((inFlight - refill) * 1000.0 / Ligne.rythme.bytesPerSecond()),
                    false};
        }
    }

    // The bytes as they go out: in ISO a byte of 0x80 or above goes as a
    // blank, and a DC3 is the last byte of its load.
    const bool iso = Ligne.config.iso();
    const int64_t offered = std::min<int64_t>(room, TailleTampon - PosTampon);
    char out[sizeof Tampon];
    int64_t count = 0;
    bool endsWithDc3 = false;
    while (count < offered && !endsWithDc3) {
        const uint8_t byte = Tampon[PosTampon + count];
        out[count++] = static_cast<char>(iso && byte >= 0x80 ? 0x20 : byte);
        endsWithDc3 = iso && byte == DC3;
    }
    const int64_t taken = com->write(out, count);
    if (taken < 0) {
        // A failed line polls ready again and again: the pump leaves it to
        // the poll, which ends the send at its next tick.
        com->watchInput(false);
        return {};
    }
    TPas pas;
    Ligne.rythme.add(taken);
    Sortis += taken;
    Dernier = static_cast<uint8_t>(out[taken > 0 ? taken - 1 : 0]);
    if (taken < count) {
        // The device's own buffer is full: it says when it takes more.
        com->watchOutput(true);
        pas.dansMs = kDeviceStill;
    }
    if (taken == 0)
        return pas; // not taken: the next step tries the same bytes again
    PosTampon += static_cast<int32_t>(taken);
    if (taken == count && endsWithDc3)
        PosTampon = TailleTampon; // a DC3 ends the load
    // A real UART holds only a fraction of a second: waiting for the next
    // tick to load would leave the line idle every 4096 bytes.
    if (ChargeVide() && Reste != 0)
        Charge();
    Avance();
    pas.encore = taken == count && !ChargeVide();
    return pas;
}
