#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal: the program opens its slave side as a serial port, the
// test plays the controller on the master side.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool isValid() const { return master_ >= 0; }
    QString slavePath() const { return slavePath_; }
    int master() const { return master_; }

    // Bytes the program has sent, waiting up to timeoutMs for the first one.
    QByteArray read(int timeoutMs = 0);
    // Reads until count bytes have come or timeoutMs has passed.
    QByteArray readExactly(int count, int timeoutMs);
    // Bytes for the program to receive.
    bool write(const QByteArray& bytes);
    // The controller side goes away, as when a USB adapter is unplugged.
    void closeMaster();

private:
    int master_ = -1;
    QString slavePath_;
};
