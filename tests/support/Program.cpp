/*
 * Runs the windows in a temporary working folder and puts the surroundings back afterwards.
 * create() has to come before activate(), because it makes Form1 and gives it the port opener;
 * start() does both in that order. A test that needs settings writes them before create().
 */
#include "tests/support/Program.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTest>

Program::Program() : previousFolder_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
}

Program::~Program() {
    // The windows go while their working folder is still current, and the process leaves that
    // folder before dir_ deletes it.
    DestroyWindows();
    QDir::setCurrent(previousFolder_);
    writeSettings(QByteArray());
}

void Program::writeSettings(const QByteArray& content) {
    const QString name = TForm1::SettingsFileName();
    QFile::remove(name);
    // Null and empty differ: QByteArray() leaves no file, QByteArray("") leaves an empty one.
    if (content.isNull())
        return;
    QFile file(name);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

QByteArray Program::readSettings() {
    QFile file(TForm1::SettingsFileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Program::create(platform::DeviceOpener opener) {
    CreateWindows();
    Form1->Link.setOpener(std::move(opener));
}

void Program::activate() {
    Form1->show();
    QApplication::setActiveWindow(Form1);
    // The activation ends by colouring the progress bar, whether or not the port opens.
    auto* bar = control<QProgressBar>("ProgressBar");
    QTRY_VERIFY_WITH_TIMEOUT(bar->palette().color(QPalette::Highlight) == QColor(255, 255, 0),
                             10000);
}

void Program::start(platform::DeviceOpener opener) {
    create(std::move(opener));
    activate();
}

void Program::close() {
    Form1->close();
}
