#include "tests/support/Engine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

Engine::Engine(int bits, platform::DeviceOpener opener, const QString& device) {
    link.setOpener(std::move(opener));
    TConfigLigne config = link.config();
    config.PortDevices[1] = device;
    config.format = bits == 7 ? TConfigLigne::Format::Iso : TConfigLigne::Format::Binaire;
    link.setConfig(config);
    link.setLangue(1);
    link.setCheminTemp(dir.filePath("Tarvel.tmp"));
    connect(&link, &TLink::statusText, this, [this](const QString& text) { status << text; });
    connect(&link, &TLink::ctsSeen, this, [this](bool on) { cts << on; });
    connect(&link, &TLink::progress, this, [this](int64_t p, int64_t m) {
        position = p;
        maximum = m;
    });
    // As the window does once a transfer has ended: the failure said, then a
    // reception offered for saving, the file replaced when it exists.
    connect(&link, &TLink::transferEnded, this, [this](const TIssue& issue) {
        ++ended;
        issues << issue;
        if (!issue.fait() && issue.resultat != TIssue::Resultat::Annule)
            messages << issue.raison;
        if (issue.sens != TIssue::Sens::Reception)
            return;
        if (issue.faits <= 0) {
            messages << " Fichier vide !";
            return;
        }
        ++saveOffers;
        if (beforeSave)
            beforeSave();
        if (saveAs.isEmpty()) {
            link.Conserver();
            return;
        }
        if (const QString error = link.Enregistrer(saveAs, true); !error.isEmpty())
            messages << error;
    });
    // A port that does not open still has its poll, as the tests of a
    // missing port expect of the window.
    if (!ligne.Ouvrir(link.PortDevice(1)))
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
    link.oublieFinEnvoi();
    // A test that holds the poll to place the controller's codes keeps it
    // held: the runner would start it with the send.
    const bool polling = poll.isActive();
    const TDebutEnvoi debut = ligne.Envoyer(file(name, bytes));
    if (!polling)
        poll.stop();
    return debut;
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

int64_t Engine::sent() const {
    return link.etat() == TLink::Etat::Envoi ? link.avancement().faits
           : issues.isEmpty()                ? 0
                                             : issues.last().faits;
}

void Engine::configure(const std::function<void(TConfigLigne&)>& change) {
    TConfigLigne config = link.config();
    change(config);
    link.setConfig(config);
    link.ModifyCom();
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
