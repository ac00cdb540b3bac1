/*
 * Runs a TService inside the test process and plays the machine at the other end of its line. The
 * settings file must be written before start(), which builds the service from it and collects its
 * signals in events, transfers and states. Waiting goes through until(), which keeps the event
 * loop turning so the service can work. Bytes from the line pass through ahead_, which
 * readAnswer() and readMore() share.
 */
#include "tests/support/ServedMachine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <utility>

ServedMachine::ServedMachine(const QByteArray& service, const QByteArray& com,
                             const QString& port) {
    QDir(dir_.path()).mkpath("Programs");
    QDir(dir_.path()).mkpath("Received");
    writeSettings(service, com, port);
}

void ServedMachine::writeSettings(const QByteArray& service, const QByteArray& com,
                                  const QString& port) {
    const QString device = port.isEmpty() ? pty->slavePath() : port;
    // A key's first line is the one read: the test's own come before the defaults.
    writeBytes(settingsFile(), "[Com]\n" + com + "\nBits=7\nParite=2\nNumCom=1\nVitesse=115200\n" +
                                   "[Ports]\nCOM1=" + device.toUtf8() + "\n[Service]\n" + service +
                                   "\nMachine=mill\nPrograms=Programs\nReceived=Received\n"
                                   "RequestDelay=0.3\n");
}

QString ServedMachine::start(double idleSeconds) {
    // A further start() replaces the service, while events, transfers and states keep what the
    // earlier one reported.
    service_ = std::make_unique<TService>(settingsFile(), idleSeconds);
    service_->setDossierEnvois(sentStore);
    // Connected before Demarrer(), so that reports made during the start are caught too.
    QObject::connect(service_.get(), &TService::evenement,
                     [this](const QString& line) { events << line; });
    QObject::connect(service_.get(), &TService::transfertFini,
                     [this](const TIssue& t) { transfers << t; });
    // The states, not each second's progress.
    QObject::connect(service_.get(), &TService::etatDirect, [this](const TEtatDirect& etat) {
        if (states.isEmpty() || states.last() != etat.etat)
            states << etat.etat;
    });
    return service_->Demarrer();
}

void ServedMachine::punch(const QByteArray& program) {
    pty->write('\x12' + program + '\x14');
}

bool ServedMachine::said(const QString& text, int timeoutMs) {
    // Searches all events so far: a line from earlier matches at once, so clear events before
    // waiting for a repeat.
    return until([&] { return !events.filter(text).isEmpty(); }, timeoutMs);
}

QByteArray ServedMachine::readAnswer(int count, int timeoutMs) {
    until(
        [&] {
            ahead_ += pty->read(0);
            return ahead_.size() >= count;
        },
        timeoutMs);
    // If 6 bytes came for a count of 4, 4 are returned and 2 wait in ahead_. After a timeout the
    // answer is shorter than count.
    const QByteArray answer = ahead_.left(count);
    ahead_.remove(0, answer.size());
    return answer;
}

QByteArray ServedMachine::readMore(int ms) {
    // The condition stays false on purpose, so the line is read for the whole time.
    until(
        [&] {
            ahead_ += pty->read(0);
            return false;
        },
        ms);
    return std::exchange(ahead_, QByteArray());
}

bool ServedMachine::until(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Ends the test program, since a test without its input file would give a misleading result.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QStringList folderNames(const QString& folder) {
    // QDir::System adds entries that are not regular files, such as broken links.
    return QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name);
}
