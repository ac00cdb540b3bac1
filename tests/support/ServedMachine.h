#pragma once

#include "service/Service.h"
#include "tests/support/Pty.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// A machine tool served in this process: a folder of its own with Programs
// and Received, its settings file, a pseudo-terminal as the control's line,
// and everything the service reported, in order.
class ServedMachine {
public:
    // port: the device the service opens ("" for the pseudo-terminal);
    // service: more lines of [Service] (Programs= is given), com: more of [Com].
    explicit ServedMachine(const QByteArray& service = {}, const QByteArray& com = {},
                           const QString& port = {});

    QString programs() const { return dir_.filePath("Programs"); }
    QString received() const { return dir_.filePath("Received"); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString settingsFile() const { return dir_.filePath("machine.INI"); }
    // Writes the settings file (the constructor writes the first one).
    void writeSettings(const QByteArray& service, const QByteArray& com, const QString& port);

    // The store of programs sent the next start gives the service; "" for none.
    QString sentStore;
    // Starts the service; the reason when it cannot run.
    QString start(double idleSeconds = 5);
    TService& service() { return *service_; }

    // The control punches a program out as a Fanuc-like one does with DC
    // codes: DC2, the program, DC4, all at once.
    void punch(const QByteArray& program);
    // Runs the event loop until an event line holds text; false after timeoutMs.
    bool said(const QString& text, int timeoutMs = 10000);
    // The next count bytes the service put on the line, waiting up to
    // timeoutMs; the line may already hold the next answer, kept for the
    // next reading.
    QByteArray readAnswer(int count, int timeoutMs = 10000);
    // All the line holds and brings for ms more: what comes after an answer.
    QByteArray readMore(int ms = 500);
    // Runs the event loop until condition holds; false after timeoutMs.
    static bool until(const std::function<bool()>& condition, int timeoutMs = 10000);

    std::unique_ptr<Pty> pty = std::make_unique<Pty>();
    QStringList events;
    QList<TIssue> transfers;
    QList<TEtatLigne> states;

private:
    QTemporaryDir dir_;
    std::unique_ptr<TService> service_;
    QByteArray ahead_;
};

// The bytes of a file; empty when it cannot be read.
QByteArray fileBytes(const QString& path);
// Writes a file, making its folder.
void writeBytes(const QString& path, const QByteArray& bytes);
// The names in a folder, hidden files aside, sorted.
QStringList folderNames(const QString& folder);
