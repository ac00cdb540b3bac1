/*
 * Gathers a child's standard error in short waits; errors keeps growing, so text split over two
 * reads is still found.
 */
#include "tests/support/Said.h"

#include <QDeadlineTimer>
#include <QProcess>

bool WaitSaid(QProcess& process, QByteArray& errors, const QString& text, int timeoutMs) {
    const QByteArray wanted = text.toUtf8();
    QDeadlineTimer deadline(timeoutMs);
    while (!errors.contains(wanted) && !deadline.hasExpired()) {
        process.waitForReadyRead(20);
        errors += process.readAllStandardError();
    }
    return errors.contains(wanted);
}
