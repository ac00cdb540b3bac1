/*
 * Plays the server end of a serial port reached over Telnet, for one client at a time on the
 * loopback interface. readClient() runs each byte through a state machine that parts line data
 * from option negotiation and subnegotiations, handing these to onOption() and onCommand(). Port
 * commands count only once option 44 is agreed. What arrives is recorded in data, dataWire and
 * commands for tests to inspect, and what goes out passes through reply(), which a silent server
 * suppresses.
 */
#include "tests/support/FakeRfc2217Server.h"

#include <sys/socket.h>

namespace {

// readClient() tests for the range WILL to DONT, relying on the four verbs being consecutive, 251
// to 254.
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t COM_PORT = 44;

// Doubles each 255 so that the receiver does not read it as the start of a command: 01 FF 02
// becomes 01 FF FF 02.
QByteArray escaped(const QByteArray& bytes) {
    QByteArray out;
    for (const char c : bytes) {
        out += c;
        if (uint8_t(c) == IAC)
            out += c;
    }
    return out;
}

} // namespace

FakeRfc2217Server::FakeRfc2217Server() {
    // Port 0 lets the system choose a free port, so url() and name() have to ask for it.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &FakeRfc2217Server::accept);
}

QString FakeRfc2217Server::url() const {
    return "rfc2217://" + name();
}

QString FakeRfc2217Server::name() const {
    return QString("127.0.0.1:%1").arg(port());
}

void FakeRfc2217Server::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // One line, one client: a new connection replaces the old.
        if (client_)
            client_->abort();
        client_ = socket;
        ++connections;
        state_ = State::Data;
        // Negotiation starts afresh for each client, and silence ends; the recorded data and
        // commands are kept.
        comPortAgreed_ = binaryIn_ = binaryOut_ = modemAsked_ = silent_ = false;
        connect(socket, &QTcpSocket::readyRead, this, &FakeRfc2217Server::readClient);
    }
}

void FakeRfc2217Server::readClient() {
    if (!client_)
        return;
    // Read even when silent, so the bytes are consumed and dropped rather than handled later.
    const QByteArray bytes = client_->readAll();
    if (silent_)
        return;
    // The state lives in members, so a sequence cut between two reads continues with the next one.
    for (const char c : bytes) {
        const auto byte = uint8_t(c);
        switch (state_) {
        case State::Data:
            if (byte == IAC) {
                state_ = State::Iac;
            } else {
                data += c;
                dataWire += c;
            }
            break;
        case State::Iac:
            if (byte == IAC) {
                // An escaped 255 counts once in data but twice in dataWire, which keeps the bytes
                // as they travelled.
                data += c;
                dataWire += QByteArray(2, c);
                state_ = State::Data;
            } else if (byte >= WILL && byte <= DONT) {
                command_ = byte;
                state_ = State::Option;
            } else if (byte == SB) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                state_ = State::Data;
            }
            break;
        case State::Option:
            state_ = State::Data;
            onOption(command_, byte);
            break;
        case State::Sub:
            if (byte == IAC)
                state_ = State::SubIac;
            else
                sub_ += c;
            break;
        case State::SubIac:
            // IAC SE ends the subnegotiation; a doubled IAC puts a single 255 into it.
            if (byte == SE) {
                state_ = State::Data;
                onCommand(sub_);
            } else {
                sub_ += c;
                state_ = State::Sub;
            }
            break;
        }
    }
}

void FakeRfc2217Server::onOption(uint8_t command, uint8_t option) {
    const auto send = [this](uint8_t c, uint8_t o) {
        reply(QByteArray{} + char(IAC) + char(c) + char(o));
    };
    // Option 44 is agreed only when the client offers it with WILL. Beyond that, options 0 and 3
    // are accepted and others declined. WONT and DONT get no reply.
    if (command == WILL && option == COM_PORT) {
        comPortAgreed_ = !refusesComPort;
        send(refusesComPort ? DONT : DO, COM_PORT);
    } else if (command == WILL && option == 0) {
        binaryIn_ = true;
        send(DO, 0);
    } else if (command == DO && option == 0) {
        binaryOut_ = true;
        send(WILL, 0);
    } else if (command == WILL) {
        send(option == 3 ? DO : DONT, option);
    } else if (command == DO) {
        send(option == 3 ? WILL : WONT, option);
    }
}

void FakeRfc2217Server::onCommand(const QByteArray& sub) {
    if (sub.size() < 2 || uint8_t(sub[0]) != COM_PORT || !comPortAgreed_)
        return;
    const auto code = uint8_t(sub[1]);
    uint32_t value = 0;
    // The value is big-endian: 00 00 25 80 gives 9600.
    for (qsizetype i = 2; i < sub.size(); ++i)
        value = value << 8 | uint8_t(sub[i]);
    // Recorded before the cases below, so queries and refused commands are listed too.
    commands.append({code, value});
    const int width = code == 1 ? 4 : 1;
    if (code == 1 && value == 0) {
        answer(code, baud_, width); // a query
    } else if (refusals.contains(code)) {
        // A refusal answers with the value set by the test instead of the one asked for, and
        // leaves baud_ alone.
        answer(code, refusals.value(code), width);
    } else if (code == 11) {
        modemAsked_ = true;
        // The acknowledgement goes out before the first modem report.
        answer(code, value, width);
        reportModem();
    } else if (code >= 1 && code <= 12) {
        if (code == 1)
            baud_ = value;
        answer(code, value, width);
    }
}

// Replies carry the command's code plus 100, so code 1 is answered as 101. The content is escaped,
// while the framing IACs must stay single.
void FakeRfc2217Server::answer(uint8_t code, uint32_t value, int width) {
    QByteArray sub = QByteArray{} + char(COM_PORT) + char(code + 100);
    for (int i = width - 1; i >= 0; --i)
        sub += char(value >> (8 * i));
    reply(QByteArray{} + char(IAC) + char(SB) + escaped(sub) + char(IAC) + char(SE));
}

void FakeRfc2217Server::reportModem() {
    // Gives 0x30 with CTS on and 0x20 with it off.
    if (reportsModemState && modemAsked_)
        answer(7, (cts_ ? 0x10 : 0) | 0x20, 1);
}

// Before the client has sent code 11 the state is only stored; it is reported once that arrives.
void FakeRfc2217Server::setCts(bool on) {
    cts_ = on;
    reportModem();
}

void FakeRfc2217Server::sendData(const QByteArray& bytes) {
    reply(escaped(bytes));
}

void FakeRfc2217Server::reply(const QByteArray& bytes) {
    if (client_ && !silent_)
        client_->write(bytes);
}

void FakeRfc2217Server::fallSilent() {
    // The connection stays open, so the client sees a peer that stops answering, not a disconnect.
    silent_ = true;
}

void FakeRfc2217Server::resetConnection() {
    if (client_) {
        // A zero linger turns the close into a reset.
        const linger now{1, 0};
        ::setsockopt(int(client_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        client_->abort();
    }
}

// Searches from the newest command back. The wider signed type leaves -1 free to mean that the
// code never came.
int64_t FakeRfc2217Server::last(uint8_t code) const {
    for (qsizetype i = commands.size() - 1; i >= 0; --i)
        if (commands[i].code == code)
            return commands[i].value;
    return -1;
}

QList<uint32_t> FakeRfc2217Server::valuesOf(uint8_t code) const {
    QList<uint32_t> values;
    for (const Command& command : commands)
        if (command.code == code)
            values.append(command.value);
    return values;
}
