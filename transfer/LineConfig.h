#pragma once

#include "platform/SerialDevice.h"

#include <QMap>
#include <QString>
#include <cstdint>

// A line's configuration: its port, its speed, its character format, who
// paces a send, and whether a send waits for the controller to ask.
struct TConfigLigne {
    // ISO: 7 data bits, even parity, a program ends with DC3. Binary: 8 data
    // bits, no parity, bytes passed unchanged.
    enum class Format { Iso, Binaire };

    Format format = Format::Iso;
    int32_t Vitesse = 9600;
    int BitsStop = 1; // 1 or 2
    platform::FlowControl Flux = platform::FlowControl::Hardware;
    // A send waits for the controller's DC1 before its first byte.
    bool AttenteXon = false;

    // The port: COMn (NumCom 1 to 5, its device from the [Ports] section or
    // /dev/ttyS(n-1)), unless a detected device or a network line is chosen.
    int32_t NumCom = 1;
    QMap<int, QString> PortDevices;
    QString Peripherique; // a detected device, by its stable name
    QString Reseau;       // rfc2217://HOST:PORT or tcp://HOST:PORT

    bool iso() const { return format == Format::Iso; }
    // The data bits and the parity code the settings file keeps.
    uint8_t Bits() const { return iso() ? 7 : 8; }
    uint8_t Parite() const { return iso() ? 2 : 0; }
    // Bytes the line may hold queued at its speed: about 0.3 s of line time,
    // so a pause of the thread that feeds it never idles the line, and little
    // enough that a cancel leaves nothing to speak of behind.
    int64_t FileSortie() const;
};

// The flow control's name in the settings file and on the command line:
// rtscts, xonxoff, none.
QString NomFlux(platform::FlowControl flux);
// The flow control a name stands for; false when it names none.
bool FluxDeNom(const QString& name, platform::FlowControl& flux);
