/*
 * Builds outgoing Telnet commands and takes the incoming stream apart byte by byte. The decoder
 * keeps its state, pending command and partial subnegotiation between feeds, so a piece may end
 * anywhere. Results are appended to the caller's Incoming, which is not cleared here, and the
 * order between data and commands is not kept.
 */
#include "platform/Telnet.h"

namespace platform::telnet {

QByteArray escape(const char* data, int64_t count) {
    QByteArray out;
    // Room for one 0xFF in 64 bytes; more of them only make the array grow.
    out.reserve(count + count / 64 + 1);
    for (int64_t i = 0; i < count; ++i) {
        out.append(data[i]);
        if (static_cast<uint8_t>(data[i]) == IAC)
            out.append(char(IAC));
    }
    return out;
}

QByteArray negotiation(uint8_t command, uint8_t option) {
    return QByteArray{} + char(IAC) + char(command) + char(option);
}

QByteArray comPort(uint8_t command, const QByteArray& value) {
    // Only the value is doubled, since the framing IACs must stay single: 65280 from be32, 00 00
    // FF 00, goes out as 00 00 FF FF 00.
    return QByteArray{} + char(IAC) + char(SB) + char(COM_PORT_OPTION) + char(command) +
           escape(value.constData(), value.size()) + char(IAC) + char(SE);
}

QByteArray comPort(uint8_t command, uint8_t value) {
    return comPort(command, QByteArray(1, char(value)));
}

QByteArray be32(uint32_t value) {
    return QByteArray{} + char(value >> 24) + char(value >> 16) + char(value >> 8) + char(value);
}

void Decoder::feed(const char* bytes, int64_t count, Incoming& out) {
    for (int64_t i = 0; i < count && state_ != State::Broken; ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        switch (state_) {
        case State::Data:
            if (byte == IAC)
                state_ = State::Iac;
            else
                out.data.append(char(byte));
            break;
        case State::Iac:
            if (byte == IAC) {
                out.data.append(char(IAC));
                state_ = State::Data;
            } else if (byte >= WILL && byte <= DONT) {
                command_ = byte;
                state_ = State::Option;
            } else if (byte == SB) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                // NOP, GA, AYT and the like carry nothing for a serial line.
                state_ = State::Data;
            }
            break;
        case State::Option:
            out.negotiations.emplace_back(command_, byte);
            state_ = State::Data;
            break;
        case State::Sub:
            if (byte == IAC)
                state_ = State::SubIac;
            else
                appendSub(byte);
            break;
        case State::SubIac:
            if (byte == SE) {
                out.subnegotiations.push_back(sub_);
                state_ = State::Data;
            } else {
                // IAC IAC inside is a 0xFF of the value.
                state_ = State::Sub;
                // Must follow the state change: appendSub may set Broken, which a later assignment
                // would undo.
                appendSub(byte);
            }
            break;
        case State::Broken:
            break;
        }
    }
}

void Decoder::appendSub(uint8_t byte) {
    // The option byte counts too: 64 bytes fit, the 65th breaks the stream.
    if (sub_.size() >= MaxSubnegotiation) {
        sub_.clear();
        state_ = State::Broken;
        return;
    }
    sub_.append(char(byte));
}

// command_ can stay, as it is rewritten before each Option state.
void Decoder::reset() {
    state_ = State::Data;
    sub_.clear();
}

} // namespace platform::telnet
