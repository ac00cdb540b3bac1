#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>

// An RFC 2217 server on 127.0.0.1 with a line of its own: it negotiates the
// com port option, answers and records each SET-*, reports CTS as the test
// sets it, records purges, and keeps the data it received. It parses the
// Telnet stream by itself, not with the program's decoder, so the two check
// each other.
class FakeRfc2217Server : public QObject {
public:
    struct Command {
        uint8_t code;
        uint32_t value;
    };

    FakeRfc2217Server();

    uint16_t port() const { return server_.serverPort(); }
    QString url() const;
    QString name() const;

    // --- How it behaves ---
    // Reports modem state (CTS and DSR) once asked; otherwise never a word.
    bool reportsModemState = true;
    // Answers SET-COM-PORT-OPTION with DONT.
    bool refusesComPort = false;
    // Answers a SET-* of this code (1 to 4) with another value.
    QMap<uint8_t, uint32_t> refusals;
    void setCts(bool on);
    // Data for the program, escaped on the wire.
    void sendData(const QByteArray& data);
    // Goes on taking the connection's bytes but neither keeps nor answers them.
    void fallSilent();
    // Ends the connection at once (RST).
    void resetConnection();

    // --- What it saw ---
    bool comPortAgreed() const { return comPortAgreed_; }
    bool binaryAgreed() const { return binaryIn_ && binaryOut_; }
    QByteArray data;     // data bytes received
    QByteArray dataWire; // the same bytes as they came on the wire
    QList<Command> commands;
    // The last value received for a code, or -1.
    int64_t last(uint8_t code) const;
    QList<uint32_t> valuesOf(uint8_t code) const;
    int connections = 0;

private:
    void accept();
    void readClient();
    void onOption(uint8_t command, uint8_t option);
    void onCommand(const QByteArray& sub);
    void reply(const QByteArray& bytes);
    void answer(uint8_t code, uint32_t value, int width);
    void reportModem();

    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    enum class State { Data, Iac, Option, Sub, SubIac } state_ = State::Data;
    uint8_t command_ = 0;
    QByteArray sub_;
    bool comPortAgreed_ = false;
    bool binaryIn_ = false;
    bool binaryOut_ = false;
    bool modemAsked_ = false;
    bool cts_ = true;
    bool silent_ = false;
    uint32_t baud_ = 9600;
};
