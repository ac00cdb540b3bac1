/*
 * Runs a browser process and talks to it through a small hand-written WebSocket client. open()
 * must succeed first: it starts the process, reads the port from its standard error, finds the
 * page's target over HTTP and upgrades socket_ to a WebSocket. After that evaluate() and
 * screenshot() go through call(), which sends one JSON command with sendFrame() and reads messages
 * until the matching answer comes. Bytes not yet consumed wait in received_ between calls, so
 * frames may arrive split or several at once. Everything blocks, with timeouts on the waits for
 * the browser's replies.
 */
#include "tests/support/Chromium.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral("/usr/bin/chromium");
constexpr int kTimeoutMs = 30000;

// A whole HTTP/1.1 response to a GET on the DevTools port (its target list).
QByteArray httpGet(quint16 port, const QString& path) {
    // Returns only the body, or nothing when the connection fails. "Connection: close" makes the
    // server's hang-up mark the end of the answer, so no length has to be parsed.
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", port);
    if (!socket.waitForConnected(kTimeoutMs))
        return QByteArray();
    socket.write("GET " + path.toUtf8() +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kTimeoutMs))
        answer += socket.readAll();
    // Picks up bytes that arrived together with the close, after which the loop no longer runs.
    answer += socket.readAll();
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

} // namespace

HeadlessChromium::HeadlessChromium() = default;

HeadlessChromium::~HeadlessChromium() {
    // The process is ended here, in the destructor's body, because the members go afterwards:
    // profile_ removes its folder last, when the browser no longer writes to it. A browser that
    // ignores terminate() for five seconds is killed.
    socket_.abort();
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
}

QString HeadlessChromium::unavailable() {
    if (!QFileInfo(kProgram).isExecutable())
        return "chromium is not installed (Debian: chromium)";
    return QString();
}

bool HeadlessChromium::open(const QString& url, const QString& lang, int width, int height,
                            QString* error) {
    // Debugging port 0 lets the browser pick a free one, so several runs can coexist; the number
    // chosen is read back below.
    QStringList arguments{"--headless",
                          "--disable-gpu",
                          "--no-first-run",
                          "--disable-background-networking",
                          "--disable-component-update",
                          "--disable-sync",
                          "--disable-quic",
                          "--user-data-dir=" + profile_.path(),
                          "--lang=" + lang,
                          "--accept-lang=" + lang,
                          QString("--window-size=%1,%2").arg(width).arg(height),
                          "--remote-debugging-port=0",
                          url};
    if (::getuid() == 0)
        arguments.prepend("--no-sandbox");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LANGUAGE", lang);
    // A fixed zone keeps times shown on the page independent of the host's.
    environment.insert("TZ", "UTC");
    process_.setProcessEnvironment(environment);
    process_.start(kProgram, arguments);
    if (!process_.waitForStarted(kTimeoutMs)) {
        *error = "chromium does not start: " + process_.errorString();
        return false;
    }
    // It says where its DevTools listen on standard error.
    static const QRegularExpression listening("DevTools listening on ws://127\\.0\\.0\\.1:(\\d+)/");
    QByteArray said;
    // One deadline covers both the wait for the port and the wait for the page.
    QDeadlineTimer deadline(kTimeoutMs);
    quint16 port = 0;
    while (!port && !deadline.hasExpired() && process_.state() == QProcess::Running) {
        // Short waits let the loop notice promptly that the process has died or the deadline has
        // passed.
        process_.waitForReadyRead(100);
        said += process_.readAllStandardError();
        if (const auto match = listening.match(QString::fromUtf8(said)); match.hasMatch())
            port = quint16(match.captured(1).toUInt());
    }
    if (!port) {
        *error = "chromium gives no DevTools port: " + QString::fromUtf8(said.right(2000));
        return false;
    }
    // The page it was started on is the one target of type "page".
    QString target;
    // The list may not hold the page yet, and a failed request parses to an empty array, so both
    // simply lead to another try. Only the URL's path is kept, as host and port are known.
    while (target.isEmpty() && !deadline.hasExpired()) {
        for (const QJsonValue& each : QJsonDocument::fromJson(httpGet(port, "/json/list")).array())
            if (each["type"].toString() == "page")
                target = QUrl(each["webSocketDebuggerUrl"].toString()).path();
        if (target.isEmpty())
            process_.waitForReadyRead(100);
    }
    if (target.isEmpty()) {
        *error = "chromium shows no page";
        return false;
    }
    // The WebSocket opening handshake (RFC 6455), no Origin: DevTools takes
    // a client that is no web page.
    socket_.connectToHost("127.0.0.1", port);
    if (!socket_.waitForConnected(kTimeoutMs)) {
        *error = "cannot reach chromium's DevTools: " + socket_.errorString();
        return false;
    }
    // The handshake key is 16 random bytes, sent in base64.
    QByteArray key(16, '\0');
    for (char& c : key)
        c = char(QRandomGenerator::global()->bounded(256));
    socket_.write("GET " + target.toUtf8() +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: " +
                  key.toBase64() + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    while (!received_.contains("\r\n\r\n") && socket_.waitForReadyRead(kTimeoutMs))
        received_ += socket_.readAll();
    if (!received_.startsWith("HTTP/1.1 101")) {
        *error = "chromium's DevTools refuse the connection: " + QString::fromUtf8(received_);
        return false;
    }
    // Removes the response headers only: frames that came in the same read stay for readMessage().
    received_.remove(0, received_.indexOf("\r\n\r\n") + 4);
    return true;
}

// Sends text as one unfragmented frame; true only when all of it was accepted and writing to the
// socket made progress in time.
bool HeadlessChromium::sendFrame(const QByteArray& text) {
    // A client's frames are masked.
    QByteArray frame;
    frame += char(0x81); // FIN, text
    // The length takes the shortest of three forms, with 0x80 marking the frame as masked. Size
    // 100 is the single byte 0xE4; 300 is 0xFE, then 0x01 0x2C; from 65536 on, 0xFF and eight
    // bytes, highest first.
    const qint64 size = text.size();
    if (size < 126) {
        frame += char(0x80 | size);
    } else if (size < 65536) {
        frame += char(0x80 | 126);
        frame += char(size >> 8);
        frame += char(size & 0xff);
    } else {
        frame += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((size >> shift) & 0xff);
    }
    const quint32 mask = QRandomGenerator::global()->generate();
    const char maskBytes[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
    frame.append(maskBytes, 4);
    // Payload byte i is XORed with mask byte i % 4, so byte 5 uses maskBytes[1]; the receiver
    // undoes it the same way.
    for (qint64 i = 0; i < size; ++i)
        frame += char(text[i] ^ maskBytes[i % 4]);
    return socket_.write(frame) == frame.size() && socket_.waitForBytesWritten(kTimeoutMs);
}

QByteArray HeadlessChromium::readMessage(int timeoutMs) {
    // The deadline spans the whole message, however many reads and frames it takes.
    QDeadlineTimer deadline(timeoutMs);
    QByteArray message;
    for (;;) {
        // A server's frames are not masked: opcode, length, payload.
        qint64 header = 2;
        // A length of -1 means the header is still incomplete, and more bytes are read before
        // anything is removed.
        qint64 length = -1;
        if (received_.size() >= 2) {
            length = quint8(received_[1]) & 0x7f;
            if (length == 126)
                header = 4;
            else if (length == 127)
                header = 10;
            if (received_.size() >= header) {
                if (header == 4)
                    length = (quint8(received_[2]) << 8) | quint8(received_[3]);
                else if (header == 10) {
                    length = 0;
                    for (int i = 2; i < 10; ++i)
                        length = (length << 8) | quint8(received_[i]);
                }
            } else {
                length = -1;
            }
        }
        if (length >= 0 && received_.size() >= header + length) {
            const bool fin = quint8(received_[0]) & 0x80;
            const int opcode = quint8(received_[0]) & 0x0f;
            // Fragments are gathered until one carries FIN. Control frames, such as ping, are
            // removed without a reply and add nothing to the message.
            if (opcode == 0x1 || opcode == 0x0)
                message += received_.mid(header, length);
            received_.remove(0, header + length);
            if (fin && (opcode == 0x1 || opcode == 0x0))
                return message;
            continue;
        }
        if (deadline.hasExpired() || !socket_.waitForReadyRead(int(deadline.remainingTime())))
            return QByteArray();
        received_ += socket_.readAll();
    }
}

QJsonValue HeadlessChromium::call(const QString& method, const QJsonObject& params) {
    // Ids start at 1, because an event has no id and reads as 0, which must not match a command.
    const int id = ++lastId_;
    const QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
    if (!sendFrame(QJsonDocument(command).toJson(QJsonDocument::Compact)))
        return QJsonValue::Undefined;
    // Events come between the answers; each answer has its command's id.
    for (;;) {
        const QByteArray message = readMessage(kTimeoutMs);
        if (message.isEmpty())
            return QJsonValue::Undefined;
        const QJsonObject answer = QJsonDocument::fromJson(message).object();
        // An error answer has no "result", so the caller gets undefined.
        if (answer["id"].toInt() == id)
            return answer["result"];
    }
}

QJsonValue HeadlessChromium::evaluate(const QString& expression) {
    // returnByValue asks for the value itself as JSON instead of a reference to an object in the
    // page.
    const QJsonValue result =
        call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    if (!result.isObject() || result["exceptionDetails"].isObject())
        return QJsonValue::Undefined;
    // The outer result is the command's answer; its inner "result" describes the value.
    return result["result"]["value"];
}

QByteArray HeadlessChromium::screenshot() {
    const QJsonValue result = call("Page.captureScreenshot", {{"format", "png"}});
    // After a failed call "data" reads as an empty string, which decodes to an empty array.
    return QByteArray::fromBase64(result["data"].toString().toLatin1());
}
