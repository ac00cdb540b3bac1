#include "app/MainTarvel.h"

#include "platform/Messages.h"
#include "transfer/Thread_Cn.h"

#include <QShortcut>
#include <algorithm>
#include <climits>

namespace {

constexpr uint8_t DC3 = 0x13;
// 4096 or more bytes waiting at a receiving tick is an overflow; a read
// therefore never takes more than 4095.
constexpr int64_t kReceiveBound = 4096;
constexpr int64_t kSendLoad = 4096;

} // namespace

void TForm1::ConnectTransfer() {
    connect(Envoyer, &QPushButton::clicked, this, &TForm1::EnvoyerClick);
    connect(Recevoir, &QPushButton::clicked, this, &TForm1::RecevoirClick);
    connect(BtnAnnuler, &QPushButton::clicked, this, &TForm1::BtnAnnulerClick);
    // BtnAnnuler is the window's cancel button: Esc presses it while it is enabled.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (BtnAnnuler->isEnabled())
            BtnAnnuler->click();
    });
}

// Each branch tests the state when it is reached, so a branch that ends the
// transfer is followed by the idle branch in the same tick.
void TForm1::Timer1Timer() {
    if (Transfert == 1)
        ReceiveTick();
    if (Transfert == 2)
        SendTick();
    if (Transfert == 0)
        IdleTick();
}

void TForm1::ReceiveTick() {
    // A port that is gone or cannot say what waits counts as silent.
    const int64_t waiting = hCom ? std::max<int64_t>(hCom->bytesWaiting(), 0) : 0;
    EtatCom.cbInQue = waiting;
    if (waiting == 0) {
        // In ISO a program ends with DC3: a DC3 in the last read followed by
        // a silent tick ends the reception.
        if (Bits == 7 &&
            std::find(Tampon.begin(), Tampon.begin() + NbLus, DC3) != Tampon.begin() + NbLus)
            BtnAnnulerClick();
        return;
    }
    if (waiting >= kReceiveBound) {
        StopReception("Erreur Buffer full!");
        return;
    }
    NbLus = std::max<int64_t>(hCom->read(reinterpret_cast<char*>(Tampon.data()), waiting), 0);
    NbEcrits = hTemp.write(reinterpret_cast<const char*>(Tampon.data()), NbLus);
    if (NbEcrits != NbLus) {
        StopReception(QString("Error %1").arg(hTemp.lastError()));
        return;
    }
    Total += NbEcrits;
    SetStatusText(QString::number(Total) + Texte(" Octets", " Bytes"));
    SetProgressPosition(Total);
    if (BarreMax < Total)
        SetProgressMaximum(2 * Total);
}

// The message is shown from inside the tick, and a timer's slot is never
// entered again while it runs: no tick reads, stores or reports while the
// message is open, so the failure is reported once and stops the reception
// once, after the message is closed.
void TForm1::StopReception(const QString& message) {
    platform::ShowMessage(message);
    BtnAnnulerClick();
}

void TForm1::SendTick() {
    if (PosTampon >= TailleTampon) {
        if (Reste != 0) {
            ChargeBloc();
        } else {
            Pump.reset();
            // The first byte of the buffer holds the last byte sent: a DC3
            // that ended the data gets no second one. A closing DC3 that CTS
            // holds back is not tried again; one that a line merely still busy
            // with the data refused (a virtual port whose reader is behind)
            // is tried again at the next tick rather than lost. Once taken or
            // given up it is recorded there like any byte tried.
            if (Bits == 7 && Tampon[0] != DC3) {
                NbEcrits = hCom ? hCom->writeByte(DC3) : 0;
                uint32_t modem = 0;
                const bool busy = NbEcrits != 1 && hCom && hCom->modemStatus(modem) &&
                                  (modem & platform::ModemCtsOn);
                if (!busy)
                    Tampon[0] = DC3;
            }
            // The end is announced when the last byte has left the port,
            // not while it still waits in the device's output queue.
            const bool dc3Pending = Bits == 7 && Tampon[0] != DC3;
            if (!dc3Pending && (!hCom || hCom->outputQueued() <= 0)) {
                Transfert = 0;
                FinEnvoi = 1;
                hFichier.close();
                BtnAnnuler->setEnabled(false);
                Envoyer->setEnabled(true);
                Recevoir->setEnabled(true);
                ComRtsControle(0);
                if (hCom)
                    hCom->setRts(false);
            }
        }
    }
    Compteur = Reste + TailleTampon - PosTampon;
    SetProgressPosition(Compteur);
    SetStatusText(QString::number(Compteur) + Texte(" Octets", " Bytes"));
}

bool TForm1::ChargeBloc() {
    // Loads are made only while the controller asks for characters.
    if (hCom)
        hCom->modemStatus(EtatModem);
    if (!(EtatModem & platform::ModemCtsOn)) {
        Label6->setText("CTS=0");
        return false;
    }
    Label6->setText("CTS=1");
    NbLus = std::max<int64_t>(hFichier.read(reinterpret_cast<char*>(Tampon.data()), kSendLoad), 0);
    Reste -= NbLus;
    PosTampon = 0;
    TailleTampon = static_cast<int32_t>(NbLus);
    if (Pump)
        Pump->Wake();
    return true;
}

void TForm1::IdleTick() {
    SetStatusText(FinEnvoi == 1 ? Texte("Fin de Transfert !", "End of transmission !")
                                : QString(" "));
    SetProgressPosition(0);
    // Without a port the label keeps what was last read.
    if (hCom)
        hCom->modemStatus(EtatModem);
    Label6->setText(EtatModem & platform::ModemCtsOn ? "CTS=1" : "CTS=0");
}

void TForm1::BtnAnnulerClick() {
    if (Transfert == 2) {
        Transfert = 0;
        Pump.reset();
        EnvoiAnnule = true;
    } else if (Transfert == 1) {
        Transfert = 0;
        FinReception();
    }
    hFichier.close();
    hTemp.close();
    ComRtsControle(0);
    if (hCom)
        hCom->setRts(false);
    BtnAnnuler->setText(Texte("Annuler", "&Cancel"));
    BtnAnnuler->setEnabled(false);
    Envoyer->setEnabled(true);
    Recevoir->setEnabled(true);
}

// QProgressBar counts in int; files and receptions may pass 2 GiB, so both
// ends are divided by the same factor to keep the proportion.
void TForm1::SetProgressMaximum(int64_t maximum) {
    BarreMax = std::max<int64_t>(maximum, 0);
    SetProgressPosition(BarrePos);
}

void TForm1::SetProgressPosition(int64_t position) {
    // The position never goes past the maximum, as a bar's position is clamped.
    BarrePos = std::clamp<int64_t>(position, 0, BarreMax);
    const int64_t scale = BarreMax / INT_MAX + 1;
    ProgressBar->setMaximum(static_cast<int>(BarreMax / scale));
    ProgressBar->setValue(static_cast<int>(BarrePos / scale));
}
