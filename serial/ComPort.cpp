/*
 * Opens, sets up and closes the numbered serial port behind hCom, and shows its settings on the
 * form. A null hCom means no port is open, and the methods that change port settings then leave
 * the port alone. ModifyCom switches RTS off, so ComRtsControle must come after it for handshaking
 * to last.
 */
#include "app/MainTarvel.h"

#include <QTimer>

QString TForm1::PortDevice(int n) const {
    if (n < 1 || n > 5)
        return {};
    // A configured device wins; otherwise COM1 becomes /dev/ttyS0, COM2 /dev/ttyS1.
    return PortDevices.value(n, QString("/dev/ttyS%1").arg(n - 1));
}

bool TForm1::OpenCom(int n) {
    const QString device = PortDevice(n);
    // A number outside 1 to 5 gives an empty name and ends in the same error as a failed opening.
    hCom = device.isEmpty() ? nullptr : OpenDevice(device);
    if (!hCom) {
        SetStatusText(Texte(" Erreur ouverture COM !", " Error opening com port !"));
        return false;
    }
    SetStatusText(" ");
    Timer1->start();
    // A port reopened from the menu in the middle of a transfer must not offer
    // a second transfer on top of the running one.
    if (Transfert == 0) {
        Envoyer->setEnabled(true);
        Recevoir->setEnabled(true);
    }
    return true;
}

void TForm1::CloseCom() {
    if (hCom)
        hCom->close();
    hCom.reset();
}

void TForm1::ModifyCom(int32_t vitesse, uint8_t bits, uint8_t /*parite: the format follows bits*/) {
    if (hCom) {
        platform::LineState state = hCom->state();
        state.baud = vitesse;
        state.dataBits = bits;
        // Seven bits bring even parity and dropped NULs; any other size turns both off.
        state.evenParity = bits == 7;
        state.discardNul = bits == 7;
        state.rts = platform::RtsControl::Disabled;
        hCom->setState(state);
    }
    WriteLineLabels();
}

void TForm1::WriteLineLabels() {
    Label1->setText(QString("COM%1").arg(NumCom));
    Label2->setText(QString("%1 bds").arg(Vitesse));
    if (Bits == 7)
        Label3->setText(Texte("Code ISO", "I.S.O Code"));
    else if (Bits == 8)
        Label3->setText(Texte("Code Binaire", "Binary Code"));
}

void TForm1::ComTimeOut() {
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

void TForm1::ComRtsControle(int mode) {
    if (!hCom)
        return;
    platform::LineState state = hCom->state();
    // Only the two low bits count: 2 and 6 select handshaking, 3 does not.
    state.rts = (mode & 3) == 2 ? platform::RtsControl::Handshake : platform::RtsControl::Disabled;
    hCom->setState(state);
}
