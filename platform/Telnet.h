#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

// The Telnet stream of an RFC 2217 line (Telnet Com Port Control): data with
// 0xFF doubled, option negotiation, and subnegotiations carrying the serial
// port's settings.
namespace platform::telnet {

inline constexpr uint8_t IAC = 255;
inline constexpr uint8_t DONT = 254;
inline constexpr uint8_t DO = 253;
inline constexpr uint8_t WONT = 252;
inline constexpr uint8_t WILL = 251;
inline constexpr uint8_t SB = 250;
inline constexpr uint8_t SE = 240;

inline constexpr uint8_t BINARY = 0;
inline constexpr uint8_t SUPPRESS_GO_AHEAD = 3;
inline constexpr uint8_t COM_PORT_OPTION = 44;

// COM-PORT-OPTION commands, client to server; the server answers each with
// the same code plus ServerOffset.
enum ComPort : uint8_t {
    SetBaudrate = 1,
    SetDatasize = 2,
    SetParity = 3,
    SetStopsize = 4,
    SetControl = 5,
    NotifyModemstate = 7,
    FlowcontrolSuspend = 8,
    FlowcontrolResume = 9,
    SetModemstateMask = 11,
    PurgeData = 12,
};
inline constexpr uint8_t ServerOffset = 100;

inline constexpr uint8_t ParityNone = 1;
inline constexpr uint8_t ParityEven = 3;
inline constexpr uint8_t OneStopBit = 1;
inline constexpr uint8_t TwoStopBits = 2;
inline constexpr uint8_t ControlNoFlow = 1;       // outbound: the server sends what it has
inline constexpr uint8_t ControlHardwareFlow = 3; // outbound: CTS gates the server's output
inline constexpr uint8_t ControlDtrOn = 8;
inline constexpr uint8_t ControlDtrOff = 9;
inline constexpr uint8_t ControlRtsOn = 11;
inline constexpr uint8_t ControlRtsOff = 12;
inline constexpr uint8_t PurgeReceive = 1;  // what the server's line received
inline constexpr uint8_t PurgeTransmit = 2; // what waits to go out on the server's line

// Data for the wire: every 0xFF doubled.
QByteArray escape(const char* data, int64_t count);
// IAC <command> <option>.
QByteArray negotiation(uint8_t command, uint8_t option);
// IAC SB COM-PORT-OPTION <command> <value, 0xFF doubled> IAC SE.
QByteArray comPort(uint8_t command, const QByteArray& value);
QByteArray comPort(uint8_t command, uint8_t value);
// Big-endian 32-bit value, as SET-BAUDRATE carries it.
QByteArray be32(uint32_t value);

// What a piece of the incoming stream held.
struct Incoming {
    QByteArray data;
    std::vector<std::pair<uint8_t, uint8_t>> negotiations; // command, option
    std::vector<QByteArray> subnegotiations;               // option first, unescaped
};

// The longest subnegotiation taken. A com port command is a few bytes; one
// that runs past this is a server gone wrong, not a setting.
inline constexpr qsizetype MaxSubnegotiation = 64;

// Splits the incoming stream into data and commands. A command cut between
// two pieces is completed by the next.
class Decoder {
public:
    void feed(const char* bytes, int64_t count, Incoming& out);
    void reset();
    // True once a subnegotiation ran past MaxSubnegotiation: nothing after it
    // can be told apart from the runaway command, so the rest of the stream
    // is ignored until reset.
    bool broken() const { return state_ == State::Broken; }

private:
    enum class State { Data, Iac, Option, Sub, SubIac, Broken } state_ = State::Data;
    void appendSub(uint8_t byte);

    uint8_t command_ = 0;
    QByteArray sub_;
};

} // namespace platform::telnet
