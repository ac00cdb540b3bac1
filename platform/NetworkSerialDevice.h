#pragma once

#include "platform/LinePace.h"
#include "platform/SerialDevice.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QTcpSocket;

namespace platform {

// Where a network line is: rfc2217://HOST:PORT or tcp://HOST:PORT.
struct NetworkAddress {
    enum class Protocol { Rfc2217, Tcp };
    Protocol protocol = Protocol::Tcp;
    QString host;
    uint16_t port = 0;
    // HOST:PORT, as messages name the line.
    QString name() const;
};

// True for a path in one of the two forms, well formed or not.
bool IsNetworkPath(const QString& path);
// The address a path names; nothing when it is not a well-formed one.
std::optional<NetworkAddress> ParseNetworkAddress(const QString& path);

// A serial line behind a network serial server, reached over TCP. This one
// is raw TCP: the bytes go both ways as they are, the server's line settings
// are its own, CTS is not visible and counts as on. Rfc2217SerialDevice adds
// the server's line control.
//
// The device returns from open at once and connects without blocking; until
// connected it takes nothing and has nothing to read. A connection that
// cannot be made within 5 s, is refused, reset or closed makes write return
// -1 at once, and read and bytesWaiting once what was received before is
// read, with failure() naming HOST:PORT and the cause from then on. A
// transfer starting on a lost line (RTS put under handshake) connects again.
//
// Like a serial port's driver, the device holds at most InputLimit received
// bytes; past that it leaves the rest in the connection, and TCP holds the
// server back until the link reads.
class NetworkSerialDevice : public SerialDevice {
public:
    // What Linux's tty layer lets a reader see waiting of a serial port's
    // input: one byte short of N_TTY_BUF_SIZE, which the link counts as an
    // overflow. Nothing is lost here past it (TCP holds the rest back), so
    // a burst of any size is read in turns, never taken for an overflow.
    static constexpr int64_t InputLimit = 4095;

    // Null for a malformed address, with errno EINVAL.
    static std::unique_ptr<SerialDevice> open(const QString& path);
    ~NetworkSerialDevice() override;

    LineState state() const override;
    bool setState(const LineState& state) override;
    Timeouts timeouts() const override;
    void setTimeouts(const Timeouts& timeouts) override;
    void setDtr(bool on) override;
    void setRts(bool on) override;
    bool modemStatus(uint32_t& bits) override;
    int64_t bytesWaiting() override;
    // The larger of what the line has yet to send by its pace and what the
    // server has not yet acknowledged (the socket's send queue).
    int64_t outputQueued() override;
    void purgeInput() override;
    void purgeOutput() override;
    int64_t read(char* buffer, int64_t max) override;
    int64_t write(const char* data, int64_t count) override;
    QString failure() const override;
    void setWakeup(std::function<void()> wake) override;
    // As a serial port's notifier, a watch that starts with bytes already
    // held (or waiting in the connection) wakes its user at once.
    void watchInput(bool on) override;
    void watchOutput(bool on) override;
    void close() override;

    // Connected and ready for data.
    bool isReady() const { return link_ == Link::Ready; }
    const NetworkAddress& address() const { return address_; }

protected:
    explicit NetworkSerialDevice(const NetworkAddress& address);

    enum class Link { Connecting, Ready, Failed, Closed };
    Link link() const { return link_; }
    void connectToServer();
    // Ends the connection; the first cause given is the one reported.
    void fail(const QString& cause);
    // Puts bytes on the socket as they are.
    void send(const QByteArray& wire);
    void becomeReady();
    // Bytes the server sent since the last call, in order.
    virtual void received(const QByteArray& bytes);
    // The TCP connection is up.
    virtual void connected();
    // Data as it goes on the wire.
    virtual QByteArray wireForm(const char* data, int64_t count) const;
    // True while the far line may not send (CTS off, the server pausing us).
    virtual bool held() const;
    void holdChanged();
    // The device holds all it may: the server's further bytes, its answers
    // among them, wait in the connection.
    bool inputFull() const { return input_.size() >= InputLimit; }

    QByteArray input_;
    LineState state_;
    LinePace pace_;
    // Reset whenever the server sends anything.
    QElapsedTimer lastHeard_;

private:
    // Takes what the server sent, as far as the input has room.
    void readSocket();
    int64_t socketQueued() const;
    // The line failed and says so: nothing received before is left to read,
    // or it was left too long.
    bool lost() const;

    NetworkAddress address_;
    std::unique_ptr<QTcpSocket> socket_;
    Link link_ = Link::Connecting;
    QTimer connectTimer_;
    Timeouts timeouts_;
    QString failure_;
    QElapsedTimer failedAt_;
    // What the connection held, unread, when the line failed.
    QByteArray rest_;
    std::function<void()> wake_;
    bool watchInput_ = false;
    bool watchOutput_ = false;
};

} // namespace platform
