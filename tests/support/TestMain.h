#pragma once

#include "widgets/Application.h"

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
