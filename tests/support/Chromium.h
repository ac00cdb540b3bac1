#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>

// Debian's chromium, headless, driven over its DevTools protocol as a person's
// browser would show a page: a fresh profile, its language chosen, the page
// read with JavaScript in it and photographed. Root (CI) runs it without the
// sandbox, which root cannot have.
class HeadlessChromium {
public:
    HeadlessChromium();
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    // Empty when chromium is installed; otherwise why not, for QSKIP.
    static QString unavailable();

    // Starts it on url, its preferred language lang ("fr", "en-US"), its
    // window width x height; false and *error when it does not start.
    bool open(const QString& url, const QString& lang, int width, int height, QString* error);
    // The value of a JavaScript expression on the page (as JSON gives it),
    // undefined when it cannot be evaluated.
    QJsonValue evaluate(const QString& expression);
    // A PNG of the window; empty on failure.
    QByteArray screenshot();

private:
    QJsonValue call(const QString& method, const QJsonObject& params);
    bool sendFrame(const QByteArray& text);
    // The next whole text message; empty after timeoutMs.
    QByteArray readMessage(int timeoutMs);

    QTemporaryDir profile_;
    QProcess process_;
    QTcpSocket socket_;
    QByteArray received_;
    int lastId_ = 0;
};
