#pragma once

#include "transfer/Ligne.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

// The line as the engine tests drive it: no window, a line runner with its
// port opened on the given device and its poll every 100 ms, and what the
// link tells recorded.
class Engine : public QObject {
public:
    // Opens port 1 on device through opener in the given format (Bits 7:
    // ISO, 8: binary) and starts the poll.
    Engine(int bits, platform::DeviceOpener opener, const QString& device = "COM1");

    TLigne ligne;
    TLink& link = ligne.link();
    QTemporaryDir dir;
    QTimer& poll = ligne.poll();

    // What the link said, in order: status texts (also at each tick), the
    // messages it asked to be acknowledged, the CTS it saw.
    QStringList status;
    QStringList messages;
    QList<bool> cts;
    int64_t position = 0;
    int64_t maximum = 0;
    int saveOffers = 0;
    QString saveAs; // the answer to the next save offer; empty: not saved
    // Runs while the save offer waits for its answer, as an operator who
    // takes a while in the save dialog.
    std::function<void()> beforeSave;
    int ended = 0;
    QList<TIssue> issues; // the outcomes, in order

    // Writes a file into the test's folder and returns its path.
    QString file(const QString& name, const QByteArray& bytes);
    // Starts sending the file.
    TDebutEnvoi send(const QString& name, const QByteArray& bytes);
    // Runs the event loop until condition holds or timeoutMs has passed.
    bool until(const std::function<bool()>& condition, int timeoutMs = 10000);
    // Runs the event loop for count ticks.
    void ticks(int count);
    // Bytes of the file the line has taken so far, or had taken when the send ended.
    int64_t sent() const;
    // Changes the line configuration and applies it to the port.
    void configure(const std::function<void(TConfigLigne&)>& change);
};

QByteArray contents(const QString& path);
