#include "platform/Rfc2217SerialDevice.h"

#include <algorithm>

namespace platform {

using namespace telnet;

namespace {

// A server silent this long while data may be in flight is asked a question;
// one that leaves it unanswered this long after is gone. Together well within
// the five seconds an operator waits for a message.
constexpr int kQuietMs = 1000;
constexpr int kAnswerMs = 2500;
// As long as a connection may take: the settings are the last of it.
constexpr int kConfirmMs = 5000;
constexpr uint8_t kModemCts = 0x10;
constexpr uint8_t kModemLines = 0xF0; // CTS, DSR, RI, DCD; the low bits are changes

QString settingName(uint8_t command, uint32_t value) {
    switch (command) {
    case SetBaudrate:
        return QString("%1 baud").arg(value);
    case SetDatasize:
        return QString("%1 data bits").arg(value);
    case SetParity:
        return value == ParityEven ? "even parity" : value == ParityNone ? "no parity" : "parity";
    case SetStopsize:
        return value == TwoStopBits ? "two stop bits" : "one stop bit";
    case PurgeData:
        return value == PurgeReceive ? "purging its input" : "purging its output";
    default:
        return value == ControlHardwareFlow ? "hardware flow control" : "no flow control";
    }
}

} // namespace

Rfc2217SerialDevice::Rfc2217SerialDevice(const NetworkAddress& address)
    : NetworkSerialDevice(address) {
    probeTimer_.setInterval(250);
    QObject::connect(&probeTimer_, &QTimer::timeout, [this] { probe(); });
    confirmTimer_.setSingleShot(true);
    confirmTimer_.setInterval(kConfirmMs);
    QObject::connect(&confirmTimer_, &QTimer::timeout, [this] {
        if (link() == Link::Ready && confirming())
            fail("the server did not confirm the line settings");
    });
}

void Rfc2217SerialDevice::connected() {
    decoder_.reset();
    saidWill_.reset();
    saidDo_.reset();
    refused_.reset();
    comPortAccepted_ = false;
    awaited_.clear();
    sent_.reset();
    answered_ = LineState{0, 0};
    modemKnown_ = false;
    suspended_ = false;
    probing_ = false;
    confirmTimer_.stop();
    holdChanged();
    // Binary both ways so no byte is taken for a Telnet end of line, no
    // go-ahead, and the com port option. Data waits for the server's yes to
    // the last: a server that does not speak RFC 2217 would put these
    // commands on its line.
    QByteArray hello;
    for (const uint8_t option : {BINARY, SUPPRESS_GO_AHEAD}) {
        hello += negotiation(WILL, option) + negotiation(DO, option);
        saidWill_.set(option);
        saidDo_.set(option);
    }
    hello += negotiation(WILL, COM_PORT_OPTION);
    saidWill_.set(COM_PORT_OPTION);
    send(hello);
}

void Rfc2217SerialDevice::received(const QByteArray& bytes) {
    Incoming in;
    decoder_.feed(bytes.constData(), bytes.size(), in);
    input_ += in.data;
    if (decoder_.broken())
        fail(QString("the server sent a Telnet subnegotiation longer than %1 bytes")
                 .arg(MaxSubnegotiation));
    for (const auto& [command, option] : in.negotiations)
        if (link() == Link::Connecting || link() == Link::Ready)
            negotiate(command, option);
    for (const QByteArray& sub : in.subnegotiations)
        if (link() == Link::Ready && sub.size() >= 2 && uint8_t(sub[0]) == COM_PORT_OPTION)
            answer(sub);
}

void Rfc2217SerialDevice::negotiate(uint8_t command, uint8_t option) {
    const bool wanted =
        option == BINARY || option == SUPPRESS_GO_AHEAD || option == COM_PORT_OPTION;
    if (command == DO) {
        if (!wanted) {
            if (!refused_[option])
                send(negotiation(WONT, option));
            refused_.set(option);
            return;
        }
        if (!saidWill_[option])
            send(negotiation(WILL, option));
        saidWill_.set(option);
        if (option == COM_PORT_OPTION && !comPortAccepted_) {
            comPortAccepted_ = true;
            becomeReady();
            sendSettings();
            // Every modem line, so a server that can see them shows it.
            send(comPort(SetModemstateMask, 0xFF));
            lastHeard_.start();
            probeTimer_.start();
        }
    } else if (command == WILL) {
        if (wanted && option != COM_PORT_OPTION) {
            if (!saidDo_[option])
                send(negotiation(DO, option));
            saidDo_.set(option);
        } else if (!refused_[option]) {
            // Echo and the like: a serial line wants none of them.
            send(negotiation(DONT, option));
            refused_.set(option);
        }
    } else if (command == DONT && option == COM_PORT_OPTION) {
        fail("the server refused RFC 2217 (COM-PORT-OPTION); for a raw TCP port use tcp://");
    }
}

void Rfc2217SerialDevice::answer(const QByteArray& sub) {
    const auto code = static_cast<uint8_t>(sub[1]);
    uint32_t value = 0;
    for (qsizetype i = 2; i < sub.size() && i < 6; ++i)
        value = value << 8 | static_cast<uint8_t>(sub[i]);
    if (code < ServerOffset)
        return;
    const uint8_t command = code - ServerOffset;
    switch (command) {
    case SetBaudrate:
        answered_.baud = static_cast<int32_t>(value);
        break;
    case SetDatasize:
        answered_.dataBits = static_cast<int>(value);
        break;
    case SetParity:
        answered_.evenParity = value == ParityEven;
        break;
    case SetStopsize:
    case PurgeData:
        break;
    case SetControl:
        // Only the flow control setting is checked: a server without modem
        // lines leaves RTS and DTR requests unanswered.
        if (value < 1 || value > 3)
            return;
        break;
    case NotifyModemstate:
        // All lines off before any was seen on is a server that cannot see
        // them (ser2net in front of a pseudo-terminal sends just that).
        if (modemKnown_ || (value & kModemLines) != 0) {
            modemKnown_ = true;
            modem_ = static_cast<uint8_t>(value);
            holdChanged();
        }
        return;
    case FlowcontrolSuspend:
    case FlowcontrolResume:
        suspended_ = command == FlowcontrolSuspend;
        holdChanged();
        return;
    default:
        return;
    }
    std::deque<uint32_t>& awaited = awaited_[command];
    if (awaited.empty())
        return;
    const uint32_t asked = awaited.front();
    awaited.pop_front();
    // A zero asks for the value in force; anything else must come back as sent.
    if (asked != 0 && asked != value) {
        fail(QString("the server refused %1 (it answered %2)")
                 .arg(settingName(command, asked), settingName(command, value)));
        return;
    }
    if (confirmTimer_.isActive() && !confirming()) {
        confirmTimer_.stop();
        holdChanged();
    }
}

void Rfc2217SerialDevice::request(uint8_t command, uint32_t value, int width) {
    awaited_[command].push_back(value);
    send(comPort(command, width == 4 ? be32(value) : QByteArray(1, char(value))));
}

void Rfc2217SerialDevice::sendSettings() {
    if (link() != Link::Ready)
        return;
    const LineState& s = state_;
    if (!sent_ || s.baud != sent_->baud || s.dataBits != sent_->dataBits ||
        s.evenParity != sent_->evenParity || s.stopBits != sent_->stopBits ||
        s.flow != sent_->flow) {
        request(SetBaudrate, static_cast<uint32_t>(s.baud), 4);
        request(SetDatasize, static_cast<uint32_t>(s.dataBits), 1);
        request(SetParity, s.evenParity ? ParityEven : ParityNone, 1);
        request(SetStopsize, s.stopBits == 2 ? TwoStopBits : OneStopBit, 1);
        // Under XON/XOFF the server must pass the controller's DC3 and DC1
        // on as data: the link paces itself by them (SerialDevice.h).
        request(SetControl, s.flow == FlowControl::Hardware ? ControlHardwareFlow : ControlNoFlow,
                1);
        confirmTimer_.start();
        holdChanged();
    }
    // As on a local port: RTS low while disabled, raised under handshake,
    // where the server's flow control then lowers it when its input fills.
    if (!sent_ || s.rts != sent_->rts)
        send(comPort(SetControl, s.rts == RtsControl::Handshake ? ControlRtsOn : ControlRtsOff));
    if (dtr_)
        send(comPort(SetControl, *dtr_ ? ControlDtrOn : ControlDtrOff));
    dtr_.reset();
    sent_ = s;
}

bool Rfc2217SerialDevice::setState(const LineState& state) {
    const bool ok = NetworkSerialDevice::setState(state);
    sendSettings();
    return ok;
}

void Rfc2217SerialDevice::setDtr(bool on) {
    dtr_ = on;
    sendSettings();
}

void Rfc2217SerialDevice::setRts(bool on) {
    if (link() == Link::Ready)
        send(comPort(SetControl, on ? ControlRtsOn : ControlRtsOff));
}

bool Rfc2217SerialDevice::modemStatus(uint32_t& bits) {
    if (!NetworkSerialDevice::modemStatus(bits))
        return false;
    if (modemKnown_)
        bits = modem_ & kModemLines;
    return true;
}

bool Rfc2217SerialDevice::awaitingAnswers() const {
    return std::any_of(awaited_.begin(), awaited_.end(),
                       [](const auto& entry) { return !entry.second.empty(); });
}

bool Rfc2217SerialDevice::confirming() const {
    for (const uint8_t command : {SetBaudrate, SetDatasize, SetParity, SetStopsize, SetControl}) {
        const auto awaited = awaited_.find(command);
        // A zero is the probe's question, not a setting.
        if (awaited != awaited_.end() && std::any_of(awaited->second.begin(), awaited->second.end(),
                                                     [](uint32_t asked) { return asked != 0; }))
            return true;
    }
    return false;
}

// Data sent before the server has set its line would go out at whatever
// speed and format it had.
bool Rfc2217SerialDevice::held() const {
    return suspended_ || confirming() ||
           (state_.flow == FlowControl::Hardware && modemKnown_ && !(modem_ & kModemCts));
}

void Rfc2217SerialDevice::purgeInput() {
    NetworkSerialDevice::purgeInput();
    if (link() == Link::Ready)
        request(PurgeData, PurgeReceive, 1);
}

void Rfc2217SerialDevice::purgeOutput() {
    if (link() != Link::Ready)
        return;
    request(PurgeData, PurgeTransmit, 1);
    pace_.clear();
}

QByteArray Rfc2217SerialDevice::wireForm(const char* data, int64_t count) const {
    return escape(data, count);
}

void Rfc2217SerialDevice::probe() {
    if (link() != Link::Ready) {
        probeTimer_.stop();
        return;
    }
    // A server whose line is held may stop reading the connection until the
    // line moves again: its silence then says nothing. Nor does it while the
    // input is full: its answers wait behind the data the link has not read.
    if (held() || inputFull() || lastHeard_.elapsed() < kQuietMs) {
        probing_ = false;
        return;
    }
    if (!probing_) {
        request(SetBaudrate, 0, 4);
        probing_ = true;
        probeSent_.start();
    } else if (probeSent_.elapsed() >= kAnswerMs) {
        fail("the server stopped answering");
    }
}

} // namespace platform
