#include "transfer/Link.h"

#include "platform/NetworkSerialDevice.h"

#include <algorithm>
#include <cerrno>

TLink::TLink() : OpenDevice(&platform::OpenSerialDevice) {
    qRegisterMetaType<TIssue>();
}

// The send is ended before the port it writes to is closed.
TLink::~TLink() {
    EnCours.reset();
}

QString TLink::Texte(const QString& french, const QString& english) const {
    return Langue >= 2 ? english : french;
}

QString TLink::PortDevice(int n) const {
    if (n < 1 || n > 5)
        return {};
    return Config.PortDevices.value(n, QString("/dev/ttyS%1").arg(n - 1));
}

QString TLink::PortChoisi() const {
    if (!Config.Reseau.isEmpty())
        return Config.Reseau;
    return Config.Peripherique.isEmpty() ? PortDevice(Config.NumCom) : Config.Peripherique;
}

bool TLink::OpenCom(int n) {
    return OpenPort(Config.Reseau.isEmpty() ? PortDevice(n) : Config.Reseau);
}

bool TLink::OpenPort(const QString& device) {
    errno = EINVAL; // no device for this port: nothing to plug in
    hCom = device.isEmpty() ? nullptr : OpenDevice(device);
    ComErrno = hCom ? 0 : errno;
    ComError = hCom ? QString() : MessageOuverture(device, ComErrno);
    NomPort = hCom ? device : QString();
    if (hCom)
        PortPerdu.clear();
    return hCom != nullptr;
}

bool TLink::PortAbsent() const {
    return ComErrno == ENOENT || ComErrno == ENODEV || ComErrno == ENXIO;
}

void TLink::CloseCom() {
    // The pump waits on the device: it lets go of it first.
    if (EnCours)
        EnCours->ArreterPompe();
    if (hCom)
        hCom->close();
    hCom.reset();
    NomPort.clear();
}

platform::LineState TLink::LigneVoulue(platform::RtsControl rts) const {
    platform::LineState state = hCom->state();
    state.baud = Config.Vitesse;
    state.dataBits = Config.Bits();
    state.evenParity = Config.iso();
    state.stopBits = Config.BitsStop;
    state.flow = Config.Flux;
    state.discardNul = Config.iso();
    state.rts = rts;
    return state;
}

void TLink::ModifyCom() {
    ErreurFormat.clear();
    if (!hCom)
        return;
    const platform::LineState state = LigneVoulue(platform::RtsControl::Disabled);
    const bool taken = hCom->setState(state);
    // Read back: a device may take the call and keep another format.
    const platform::LineState kept = hCom->state();
    if (!taken || kept.baud != state.baud || kept.dataBits != state.dataBits ||
        kept.evenParity != state.evenParity || kept.stopBits != state.stopBits)
        ErreurFormat = MessageFormat(state, kept);
    Rythme.setLine(state.baud, state.bitsPerCharacter());
}

void TLink::ComTimeOut() {
    if (!hCom)
        return;
    platform::Timeouts timeouts = hCom->timeouts();
    timeouts.readInterval = 1;
    timeouts.readPerByte = 1;
    timeouts.readConstant = 1;
    timeouts.writePerByte = 1;
    timeouts.writeConstant = 1;
    hCom->setTimeouts(timeouts);
}

void TLink::StartLine() {
    ModifyCom();
    ComTimeOut();
    if (!hCom)
        return;
    hCom->setDtr(true);
    hCom->setRts(false);
}

// 2: RTS under handshake; anything else: held low. The rest of the line is
// the configuration's, not what the device read back: a device that kept
// another format must not be given that format for good.
void TLink::ComRtsControle(int mode) {
    if (!hCom)
        return;
    hCom->setState(
        LigneVoulue(mode == 2 ? platform::RtsControl::Handshake : platform::RtsControl::Disabled));
}

TAvancement TLink::avancement() const {
    if (Transfert == Etat::Envoi && EnCours)
        return {EnCours->annonces(), EnCours->faits()};
    return {-1, Total};
}

void TLink::SetProgressMaximum(int64_t maximum) {
    BarreMax = std::max<int64_t>(maximum, 0);
    SetProgressPosition(BarrePos);
}

void TLink::SetProgressPosition(int64_t position) {
    // The position never goes past the maximum, as a bar's position is clamped.
    BarrePos = std::clamp<int64_t>(position, 0, BarreMax);
    emit progress(BarrePos, BarreMax);
}

void TLink::FinPoincon() {
    if (Transfert != Etat::Envoi || !EnCours || EnCours->poincon().isEmpty())
        return;
    // Appended: a punch a reception has not read yet stays ahead of this one.
    Poincon += EnCours->poincon();
    // The control reads no more: what the line still held of the send is
    // dropped, as at a cancel, and the count is what it read.
    const bool exact = EnCours->Annuler() && !platform::IsNetworkPath(NomPort);
    Fin(TIssue::Resultat::Annule,
        (exact ? Texte("la commande a perforé pendant la pause de l'envoi : envoi arrêté après %1 "
                       "octets sur %2",
                       "the control punched while the send was paused: send stopped after %1 of "
                       "%2 bytes")
               : Texte("la commande a perforé pendant la pause de l'envoi : envoi arrêté après "
                       "environ %1 octets sur %2",
                       "the control punched while the send was paused: send stopped after about "
                       "%1 of %2 bytes"))
            .arg(EnCours->faits())
            .arg(EnCours->annonces()),
        !exact);
}

int64_t TLink::OubliePoincon() {
    const int64_t dropped = Poincon.size();
    Poincon.clear();
    return dropped;
}
