#include "platform/NetworkSerialDevice.h"

#include "platform/Rfc2217SerialDevice.h"

#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform {

namespace {

// Longest wait for a connection, the server's first answer included.
constexpr int kConnectMs = 5000;
// What the socket may hold in Qt's own buffer before the line counts as full.
constexpr int64_t kSocketBufferLimit = 64 * 1024;

QString describe(QAbstractSocket::SocketError error, const QString& text) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return "connection refused";
    case QAbstractSocket::RemoteHostClosedError:
        return "the server closed or reset the connection";
    case QAbstractSocket::HostNotFoundError:
        return "host not found";
    case QAbstractSocket::SocketTimeoutError:
        return "timed out";
    default:
        return text;
    }
}

void setOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

} // namespace

QString NetworkAddress::name() const {
    return (host.contains(':') ? '[' + host + ']' : host) + ':' + QString::number(port);
}

bool IsNetworkPath(const QString& path) {
    return path.startsWith("rfc2217://", Qt::CaseInsensitive) ||
           path.startsWith("tcp://", Qt::CaseInsensitive);
}

std::optional<NetworkAddress> ParseNetworkAddress(const QString& path) {
    if (!IsNetworkPath(path))
        return std::nullopt;
    const QUrl url(path.trimmed(), QUrl::StrictMode);
    const int port = url.port();
    if (!url.isValid() || url.host().isEmpty() || port < 1 || port > 65535 ||
        !(url.path().isEmpty() || url.path() == "/") || url.hasQuery() || !url.userInfo().isEmpty())
        return std::nullopt;
    NetworkAddress address;
    address.protocol = url.scheme().compare("rfc2217", Qt::CaseInsensitive) == 0
                           ? NetworkAddress::Protocol::Rfc2217
                           : NetworkAddress::Protocol::Tcp;
    address.host = url.host();
    address.port = static_cast<uint16_t>(port);
    return address;
}

std::unique_ptr<SerialDevice> NetworkSerialDevice::open(const QString& path) {
    const std::optional<NetworkAddress> address = ParseNetworkAddress(path);
    if (!address) {
        errno = EINVAL;
        return nullptr;
    }
    std::unique_ptr<NetworkSerialDevice> device(
        address->protocol == NetworkAddress::Protocol::Rfc2217 ? new Rfc2217SerialDevice(*address)
                                                               : new NetworkSerialDevice(*address));
    device->connectToServer();
    return device;
}

NetworkSerialDevice::NetworkSerialDevice(const NetworkAddress& address) : address_(address) {
    connectTimer_.setSingleShot(true);
    connectTimer_.setInterval(kConnectMs);
    QObject::connect(&connectTimer_, &QTimer::timeout, [this] {
        fail(link_ == Link::Connecting && socket_ &&
                     socket_->state() == QAbstractSocket::ConnectedState
                 ? "the server did not answer as an RFC 2217 server within 5 s"
                 : "no answer within 5 s");
    });
    state_.discardNul = false;
    pace_.setLine(state_.baud, 10);
}

NetworkSerialDevice::~NetworkSerialDevice() {
    close();
}

void NetworkSerialDevice::connectToServer() {
    if (socket_) {
        socket_->disconnect();
        socket_->abort();
    }
    socket_ = std::make_unique<QTcpSocket>();
    link_ = Link::Connecting;
    failure_.clear();
    input_.clear();
    rest_.clear();
    QTcpSocket* socket = socket_.get();
    // Qt's own buffer is bounded too, so what the device does not take stays
    // in the system's socket buffer and TCP's window stops the server.
    socket->setReadBufferSize(InputLimit);
    QObject::connect(socket, &QTcpSocket::connected, socket, [this, socket] {
        const int fd = static_cast<int>(socket->socketDescriptor());
        setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
        // A server that vanishes (cable pulled, box switched off) shows up
        // within seconds, not after the system's two hours.
        setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
        setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 2);
        setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 1);
        setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
        setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kConnectMs);
        lastHeard_.start();
        connected();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { readSocket(); });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this] {
        if (watchOutput_ && wake_)
            wake_();
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [this, socket](QAbstractSocket::SocketError error) {
                         fail(describe(error, socket->errorString()));
                     });
    QObject::connect(socket, &QTcpSocket::disconnected, socket,
                     [this] { fail("the server closed the connection"); });
    connectTimer_.start();
    socket->connectToHost(address_.host, address_.port);
}

void NetworkSerialDevice::connected() {
    becomeReady();
}

void NetworkSerialDevice::becomeReady() {
    connectTimer_.stop();
    link_ = Link::Ready;
}

void NetworkSerialDevice::fail(const QString& cause) {
    if (link_ == Link::Failed || link_ == Link::Closed)
        return;
    link_ = Link::Failed;
    failure_ = address_.name() + ": " + cause;
    failedAt_.start();
    connectTimer_.stop();
    if (socket_) {
        // A server may send a whole program and close at once: what came
        // before the close is still the link's to read.
        rest_ = socket_->readAll();
        socket_->disconnect();
        socket_->abort();
        // Deleted from the event loop: this may run inside one of its signals.
        socket_.release()->deleteLater();
    }
    // A user waiting on the line learns of its end as of its bytes.
    if (watchInput_ && wake_)
        wake_();
}

void NetworkSerialDevice::readSocket() {
    const int64_t room = InputLimit - input_.size();
    if (room <= 0)
        return;
    QByteArray bytes;
    if (socket_) {
        bytes = socket_->read(room);
    } else {
        bytes = rest_.left(room);
        rest_.remove(0, bytes.size());
    }
    if (bytes.isEmpty())
        return;
    lastHeard_.start();
    received(bytes);
    if (watchInput_ && wake_ && !input_.isEmpty())
        wake_();
}

void NetworkSerialDevice::received(const QByteArray& bytes) {
    input_ += bytes;
}

QByteArray NetworkSerialDevice::wireForm(const char* data, int64_t count) const {
    return QByteArray(data, count);
}

bool NetworkSerialDevice::held() const {
    return false;
}

void NetworkSerialDevice::holdChanged() {
    pace_.hold(held());
    if (!held() && watchOutput_ && wake_)
        wake_();
}

void NetworkSerialDevice::send(const QByteArray& wire) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    socket_->write(wire);
    // Straight to the system now, not at the next turn of the event loop:
    // the send queue is what outputQueued measures.
    socket_->flush();
}

LineState NetworkSerialDevice::state() const {
    return state_;
}

bool NetworkSerialDevice::setState(const LineState& state) {
    if (link_ == Link::Closed)
        return false;
    state_ = state;
    pace_.setLine(state.baud, state.bitsPerCharacter());
    if (link_ == Link::Failed && state.rts == RtsControl::Handshake)
        connectToServer();
    return link_ != Link::Failed;
}

Timeouts NetworkSerialDevice::timeouts() const {
    return timeouts_;
}

void NetworkSerialDevice::setTimeouts(const Timeouts& timeouts) {
    timeouts_ = timeouts;
}

void NetworkSerialDevice::setDtr(bool /*on*/) {}

void NetworkSerialDevice::setRts(bool /*on*/) {}

bool NetworkSerialDevice::modemStatus(uint32_t& bits) {
    if (link_ == Link::Failed || link_ == Link::Closed)
        return false;
    bits = ModemCtsOn | ModemCtsAssumed;
    return true;
}

bool NetworkSerialDevice::lost() const {
    if (link_ == Link::Closed)
        return true;
    // Left unread this long, the rest is not wanted: the failure shows even
    // to a user that never reads, such as a window idle on the line.
    return link_ == Link::Failed &&
           ((input_.isEmpty() && rest_.isEmpty()) || failedAt_.elapsed() >= kConnectMs);
}

int64_t NetworkSerialDevice::bytesWaiting() {
    readSocket();
    return lost() ? -1 : input_.size();
}

int64_t NetworkSerialDevice::socketQueued() const {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return 0;
    int unacknowledged = 0;
    if (::ioctl(static_cast<int>(socket_->socketDescriptor()), SIOCOUTQ, &unacknowledged) != 0)
        unacknowledged = 0;
    return socket_->bytesToWrite() + unacknowledged;
}

int64_t NetworkSerialDevice::outputQueued() {
    if (link_ == Link::Failed || link_ == Link::Closed)
        return -1;
    return std::max(pace_.pending(), socketQueued());
}

// As on a serial port, what the driver holds goes; what is still on its way
// comes after.
void NetworkSerialDevice::purgeInput() {
    input_.clear();
    readSocket();
    input_.clear();
}

// Raw TCP has no way to reach the server's buffer: what it holds still goes
// out, and the pace keeps counting it.
void NetworkSerialDevice::purgeOutput() {}

int64_t NetworkSerialDevice::read(char* buffer, int64_t max) {
    readSocket();
    if (lost())
        return -1;
    const int64_t count = std::min<int64_t>(max, input_.size());
    std::copy_n(input_.constData(), count, buffer);
    input_.remove(0, count);
    if (!state_.discardNul)
        return count;
    return std::remove(buffer, buffer + count, '\0') - buffer;
}

int64_t NetworkSerialDevice::write(const char* data, int64_t count) {
    if (link_ == Link::Failed || link_ == Link::Closed) {
        // Nothing more goes out: a send ends here, and what was left to
        // read goes with it so that the failure shows.
        input_.clear();
        rest_.clear();
        return -1;
    }
    if (link_ != Link::Ready || held() || count <= 0 ||
        socket_->bytesToWrite() >= kSocketBufferLimit)
        return 0;
    send(wireForm(data, count));
    pace_.add(count);
    return count;
}

QString NetworkSerialDevice::failure() const {
    return lost() ? failure_ : QString();
}

void NetworkSerialDevice::setWakeup(std::function<void()> wake) {
    wake_ = std::move(wake);
}

void NetworkSerialDevice::watchInput(bool on) {
    watchInput_ = on;
    if (!on || !wake_)
        return;
    // Bytes that came while nobody watched raised no signal, and a socket
    // whose buffer is full raises none until it is read.
    const bool pending = !input_.isEmpty() || !rest_.isEmpty() ||
                         (socket_ && socket_->bytesAvailable() > 0) || link_ == Link::Failed;
    if (pending)
        wake_();
}

void NetworkSerialDevice::watchOutput(bool on) {
    watchOutput_ = on;
}

void NetworkSerialDevice::close() {
    if (link_ == Link::Closed)
        return;
    connectTimer_.stop();
    if (socket_) {
        socket_->disconnect();
        socket_->abort();
        socket_.reset();
    }
    link_ = Link::Closed;
}

} // namespace platform
