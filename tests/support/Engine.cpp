#include "tests/support/Engine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

Engine::Engine(int bits, platform::DeviceOpener opener, const QString& device) {
    link.OpenDevice = std::move(opener);
    link.PortDevices[1] = device;
    link.Langue = 1;
    link.Bits = static_cast<uint8_t>(bits);
    link.Parite = bits == 7 ? 2 : 0;
    link.CheminTemp = dir.filePath("Tarvel.tmp");
    connect(&link, &TLink::statusText, this, [this](const QString& text) { status << text; });
    connect(&link, &TLink::message, this, [this](const QString& text) { messages << text; });
    connect(&link, &TLink::ctsSeen, this, [this](bool on) { cts << on; });
    connect(&link, &TLink::progress, this, [this](int64_t p, int64_t m) {
        position = p;
        maximum = m;
    });
    connect(&link, &TLink::saveNameWanted, this, [this](QString* name) {
        ++saveOffers;
        if (beforeSave)
            beforeSave();
        *name = saveAs;
    });
    connect(&link, &TLink::overwriteWanted, this, [](bool* yes) { *yes = true; });
    connect(&link, &TLink::transferEnded, this, [this] { ++ended; });
    if (link.OpenCom(1)) {
        link.ModifyCom(link.Vitesse, link.Bits, link.Parite);
        link.ComTimeOut();
    }
    connect(&poll, &QTimer::timeout, &link, &TLink::Tick);
    poll.start(100);
}

QString Engine::file(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

TDebutEnvoi Engine::send(const QString& name, const QByteArray& bytes) {
    link.FinEnvoi = 0;
    return link.Envoi(file(name, bytes));
}

bool Engine::until(const std::function<bool()>& condition, int timeoutMs) {
    QSignalSpy tick(&poll, &QTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        tick.wait(200);
    return condition();
}

void Engine::ticks(int count) {
    QSignalSpy tick(&poll, &QTimer::timeout);
    while (tick.size() < count && tick.wait(1000)) {
    }
}

int64_t Engine::sent(int64_t size) const {
    return size - (link.Reste + link.TailleTampon - link.PosTampon);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
