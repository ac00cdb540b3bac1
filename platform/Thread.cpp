/*
 * Queues fn to the QCoreApplication object's thread and blocks; calling from that thread
 * deadlocks.
 */
#include "platform/Thread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace platform {

void TThread::Synchronize(const std::function<void()>& fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

} // namespace platform
