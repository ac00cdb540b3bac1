#pragma once

#include "platform/NetworkSerialDevice.h"
#include "platform/Telnet.h"

#include <bitset>
#include <deque>
#include <map>

namespace platform {

// A serial line behind an RFC 2217 server (Telnet Com Port Control): the
// line's speed, format, flow control, RTS and DTR are set at the server, CTS
// comes from its modem-state notifications, and a cancel purges what the
// server still holds for the line.
class Rfc2217SerialDevice : public NetworkSerialDevice {
public:
    explicit Rfc2217SerialDevice(const NetworkAddress& address);

    // Sends what changed to the server; its answers are checked as they
    // come, and a setting it refuses ends the connection with the reason.
    // Data waits until the server has confirmed speed, format and flow
    // control; one that has not within 5 s ends the connection.
    bool setState(const LineState& state) override;
    void setDtr(bool on) override;
    void setRts(bool on) override;
    // CTS as the server last reported it. A server that cannot see its modem
    // lines (a ser2net in front of a pseudo-terminal reports them all off,
    // once) leaves CTS on and ModemCtsAssumed set, as on a line without them.
    bool modemStatus(uint32_t& bits) override;
    void purgeInput() override;
    void purgeOutput() override;

    // The line settings as the server last answered them (0 until it has).
    LineState serverState() const { return answered_; }
    // True while a setting or purge sent has not been answered yet.
    bool awaitingAnswers() const;

protected:
    void connected() override;
    void received(const QByteArray& bytes) override;
    QByteArray wireForm(const char* data, int64_t count) const override;
    bool held() const override;

private:
    void negotiate(uint8_t command, uint8_t option);
    void answer(const QByteArray& sub);
    // Sends the line settings that differ from those last sent (all of them
    // on a new connection).
    void sendSettings();
    void request(uint8_t command, uint32_t value, int width);
    // Asks the server something it must answer, to learn it is still there.
    void probe();
    // A speed, format or flow control sent is not answered yet.
    bool confirming() const;

    telnet::Decoder decoder_;
    std::bitset<256> saidWill_, saidDo_, refused_;
    bool comPortAccepted_ = false;
    // The settings sent and not yet answered, oldest first, by command.
    std::map<uint8_t, std::deque<uint32_t>> awaited_;
    std::optional<LineState> sent_;
    LineState answered_;
    bool modemKnown_ = false;
    uint8_t modem_ = 0;
    bool suspended_ = false;
    // DTR asked for before the server accepted the option, sent then.
    std::optional<bool> dtr_;
    QTimer confirmTimer_;
    QTimer probeTimer_;
    bool probing_ = false;
    QElapsedTimer probeSent_;
};

} // namespace platform
