#pragma once

#include "widgets/Application.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Runs a Qt Test class under the program's own application object, so an
// error that escapes a handler shows the standard error box as in the program.
#define TARVELON_TEST_MAIN(TestClass)                                                              \
    int main(int argc, char** argv) {                                                              \
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty()                            \
                                       ? QByteArray("offscreen")                                   \
                                       : qgetenv("QT_QPA_PLATFORM"));                              \
        platform::TApplication app(argc, argv);                                                    \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

// The same on an offscreen screen of the given size, a laptop's for instance, instead of the
// platform's default one (unless another platform is asked for).
#define TARVELON_TEST_MAIN_ON_SCREEN(TestClass, width, height)                                     \
    int main(int argc, char** argv) {                                                              \
        QTemporaryDir platformDir;                                                                 \
        const QString config = platformDir.filePath("screens.json");                               \
        QFile file(config);                                                                        \
        if (!file.open(QIODevice::WriteOnly) ||                                                    \
            file.write(QString("{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "        \
                               "\"width\": %1, \"height\": %2}]}")                                 \
                           .arg(width)                                                             \
                           .arg(height)                                                            \
                           .toUtf8()) < 0)                                                         \
            qFatal("cannot write %s", qPrintable(config));                                         \
        file.close();                                                                              \
        if (qgetenv("QT_QPA_PLATFORM").isEmpty() || qgetenv("QT_QPA_PLATFORM") == "offscreen")     \
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));       \
        platform::TApplication app(argc, argv);                                                    \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
