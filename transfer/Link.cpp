#include "transfer/Link.h"

#include "transfer/Thread_Cn.h"

#include <algorithm>
#include <cerrno>

TLink::TLink() : OpenDevice(&platform::OpenSerialDevice) {}

// The pump is ended before the port it writes to is closed.
TLink::~TLink() {
    Pump.reset();
}

QString TLink::Texte(const QString& french, const QString& english) const {
    return Langue >= 2 ? english : french;
}

QString TLink::PortDevice(int n) const {
    if (n < 1 || n > 5)
        return {};
    return PortDevices.value(n, QString("/dev/ttyS%1").arg(n - 1));
}

QString TLink::PortChoisi() const {
    if (!Reseau.isEmpty())
        return Reseau;
    return Peripherique.isEmpty() ? PortDevice(NumCom) : Peripherique;
}

bool TLink::OpenCom(int n) {
    return OpenPort(Reseau.isEmpty() ? PortDevice(n) : Reseau);
}

bool TLink::OpenPort(const QString& device) {
    errno = EINVAL; // no device for this port: nothing to plug in
    hCom = device.isEmpty() ? nullptr : OpenDevice(device);
    ComErrno = hCom ? 0 : errno;
    ComError = hCom ? QString() : MessageOuverture(device, ComErrno);
    NomPort = hCom ? device : QString();
    return hCom != nullptr;
}

bool TLink::PortAbsent() const {
    return ComErrno == ENOENT || ComErrno == ENODEV || ComErrno == ENXIO;
}

void TLink::CloseCom() {
    if (hCom)
        hCom->close();
    hCom.reset();
    NomPort.clear();
}

void TLink::ModifyCom(int32_t vitesse, uint8_t bits, uint8_t /*parite: the format follows bits*/) {
    ErreurFormat.clear();
    if (!hCom)
        return;
    platform::LineState state = hCom->state();
    state.baud = vitesse;
    state.dataBits = bits;
    state.evenParity = bits == 7;
    state.discardNul = bits == 7;
    state.rts = platform::RtsControl::Disabled;
    const bool taken = hCom->setState(state);
    // Read back: a device may take the call and keep another format.
    const platform::LineState kept = hCom->state();
    if (!taken || kept.baud != state.baud || kept.dataBits != state.dataBits ||
        kept.evenParity != state.evenParity)
        ErreurFormat = MessageFormat(state, kept);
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

void TLink::ComRtsControle(int mode) {
    if (!hCom)
        return;
    platform::LineState state = hCom->state();
    state.rts = (mode & 3) == 2 ? platform::RtsControl::Handshake : platform::RtsControl::Disabled;
    hCom->setState(state);
}

int64_t TLink::FileSortie() const {
    // A character is ten bits on the line: start, eight, stop.
    return std::max<int64_t>(16, int64_t(Vitesse) * 3 / 100);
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
