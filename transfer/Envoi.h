#pragma once

#include "platform/LinePace.h"
#include "platform/SerialDevice.h"
#include "transfer/LineConfig.h"
#include "transfer/Source.h"

#include <QByteArray>
#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TThread_Cn;

// What a send works with of its link: the link owns them and they outlive it.
struct TLigneEnvoi {
    const std::unique_ptr<platform::SerialDevice>& com; // null while no port is open
    const TConfigLigne& config;
    // What the line has still to send of what it was given, by its pace.
    platform::LinePace& rythme;
    uint32_t& modem; // the modem lines as last read
};

// One send: its source moved to the line a load at a time, paced by the flow
// control, through named phases. Its pump writes as the line takes bytes and
// reads the controller's DC1 and DC3; the link's poll loads the next piece,
// closes the data with its DC3 and sees the line empty. Its counts are in the
// file: a restart's starts at its offset.
class TEnvoi : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        AttenteDc1, // waits for the DC1 by which the control asks for the program
        Donnees,    // the data goes out
        Xoff,       // the control's DC3 holds it until its DC1
        CtsRetenu,  // CTS off holds the next load back (hardware flow control)
        Dc3Final,   // all data is out, the DC3 that ends an ISO program is owed
        Vidange,    // all is handed to the port; the line empties
        Fini,       // ended, whole or not
    };
    Q_ENUM(Phase)

    // Starts on an open source, waiting for the DC1 when the configuration
    // says so; the pump runs from here on.
    TEnvoi(const TLigneEnvoi& ligne, TSource source);
    ~TEnvoi() override;
    TEnvoi(const TEnvoi&) = delete;
    TEnvoi& operator=(const TEnvoi&) = delete;

    Phase phase() const { return Etape; }
    // Under XON/XOFF, held by the control: waiting for its first DC1 or after its DC3.
    bool enPause() const { return Etape == Phase::AttenteDc1 || Etape == Phase::Xoff; }
    // The file's size: what the progress goes to.
    int64_t annonces() const { return Source.tailleFichier(); }
    TSource& source() { return Source; }
    // Where in the file the bytes the line took have got to, the closing DC3 aside.
    int64_t faits() const { return Source.PositionFichier(Sortis); }
    // Bytes of the file not yet given to the line.
    int64_t reste() const;
    // The source could not be read to its end: where in the file it stopped,
    // and the system's error (0: the file became shorter). The send then ends
    // there, with no end mark.
    struct TEchec {
        int64_t position = 0;
        int erreur = 0;
    };
    const std::optional<TEchec>& echec() const { return Echec; }
    // What the control punched while it held the send (its DC3, or before
    // its first DC1): the send is over, and these bytes, from the first that
    // was not a flow character, are the start of what the control sends
    // next. Empty while the control has punched nothing.
    const QByteArray& poincon() const { return Poincon; }

    // The poll's part: the next load once the pump has sent the last one;
    // once all data is out, the closing DC3. True once nothing is left to
    // load or to close with.
    bool Tick();
    // All is out and the line has emptied: the send may be announced as ended.
    bool Vide();
    // The pump's step: reads the controller's flow characters where they
    // matter, then writes as much of the current load as the line takes now.
    struct TPas {
        int64_t dansMs = -1; // the next step at the latest; below 0: at a wake
        bool encore = false; // the line may take more at once
    };
    TPas Pas();
    // The pump waits on the line through this: bytes coming in, the device
    // taking bytes again. Empty: the line is no longer watched.
    void Surveiller(std::function<void()> reveil);
    // Ends the pump: nothing more goes out but what the poll does.
    void ArreterPompe();
    // Stops at once, as a cancel does: what waits in the output queue is
    // dropped and not counted. False when the device could not say what it
    // held: the count is then what it was handed, some of which a purge may
    // have dropped.
    bool Annuler();

signals:
    // CTS as a load read it.
    void ctsVu(bool on);
    // The control punched while it held the send: poincon() has its first
    // bytes, the pump has stopped and the send waits for its link to end it.
    void poinconne();

private:
    // Loads the next piece of the source, under hardware flow control only
    // while CTS is on; false when CTS held it back.
    bool Charge();
    // Reads what the controller sent; false when the line failed.
    bool LitControle();
    // The control punched while it held the send: the send ends here.
    void Poinconne(const char* octets, int64_t nombre);
    // Bytes a paced line may have in flight.
    int64_t Fenetre() const;
    // The closing DC3 is still owed: an ISO send that is whole, whose last
    // byte was not a DC3.
    bool Dc3Du() const;
    // The phase outside a pause, from what is left.
    Phase Suite() const;
    // After data moved: out of data, the send goes on to its end.
    void Avance();
    // The current load has gone.
    bool ChargeVide() const { return PosTampon >= TailleTampon; }

    TLigneEnvoi Ligne;
    TSource Source;
    Phase Etape = Phase::Donnees;
    std::optional<TEchec> Echec;
    QByteArray Poincon;
    std::array<uint8_t, 8192> Tampon{};
    int32_t PosTampon = 0;
    int32_t TailleTampon = 0;
    int64_t Reste = 0;  // bytes of the source not yet loaded
    int64_t Sortis = 0; // bytes of the source the port has taken
    // The byte the line was given (or offered) last: a DC3 that ended the
    // data gets no second one.
    uint8_t Dernier = 0;
    std::unique_ptr<TThread_Cn> Pump; // last: it is ended first
};
