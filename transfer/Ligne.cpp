#include "transfer/Ligne.h"

#include "transfer/Envois.h"

#include "platform/NetworkSerialDevice.h"
#include "program/Compare.h"
#include "transfer/ProgramName.h"

#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>

namespace {

constexpr int kReopen = 2000;
// A network line counts as back once it has held this long: its server may
// refuse or drop the connection only after it was opened.
constexpr int kNetworkHeld = 6000;
constexpr int kProgressMs = 1000;
// The program's number is in its first lines.
constexpr qint64 kHead = 4096;

// The comment on the line that gives the program's number: "O1234 (FLANGE)".
QString CommentOf(const QByteArray& head, const QString& number) {
    const qsizetype at = head.indexOf(number.toLatin1());
    if (number.isEmpty() || at < 0)
        return {};
    const qsizetype eol = head.indexOf('\n', at);
    const QByteArray line = head.mid(at, eol < 0 ? -1 : eol - at);
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.indexOf(')', open);
    if (open < 0 || close < 0)
        return {};
    return QString::fromLatin1(line.mid(open + 1, close - open - 1)).trimmed();
}

// The end of what a reception holds that is looked at for its closing %.
constexpr qint64 kTail = 256;

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// The text ends with a line holding only %, after a line with something
// else than the opening %: the end of an ISO program punched with no code
// after it. A tail cut from a longer text has content before it.
bool EndsWithPercentLine(const QByteArray& tail, bool cut) {
    qsizetype end = tail.size();
    while (end > 0 && Blank(tail[end - 1]))
        --end;
    if (end == 0 || tail[end - 1] != '%')
        return false;
    const qsizetype start = tail.lastIndexOf('\n', end - 1) + 1;
    if (tail.mid(start, end - start).trimmed() != "%")
        return false;
    if (cut)
        return true;
    return std::any_of(tail.begin(), tail.begin() + start, [](char c) {
        return !Blank(c) && c != '%' && (static_cast<uint8_t>(c) < 0x11 || c > 0x14);
    });
}

QByteArray Head(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(kHead) : QByteArray();
}

} // namespace

TLigne::TLigne(QObject* parent) : QObject(parent) {
    qRegisterMetaType<TEtatDirect>();
    Horloge.start();
    // Children, so a window's findChild sees its poll.
    Poll.setParent(this);
    Poll.setInterval(IntervalleReception);
    Reouverture.setInterval(kReopen);
    Confirmation.setSingleShot(true);
    connect(&Poll, &QTimer::timeout, this, &TLigne::Tick);
    connect(&Reouverture, &QTimer::timeout, this, &TLigne::Reessayer);
    connect(&Confirmation, &QTimer::timeout, this, [this] {
        Evaluer(true);
        emit tenue(Link.nomPort());
    });
    connect(&Link, &TLink::transferEnded, this, &TLigne::Fin);
    connect(&Link, &TLink::portLost, this, &TLigne::Perte);
    connect(&Link, &TLink::entreeEnAttente, this, &TLigne::Reveil);
}

TLigne::~TLigne() = default;

void TLigne::setIntervalles(int receptionMs, int envoiMs) {
    IntervalleReception = receptionMs;
    IntervalleEnvoi = envoiMs;
    Poll.setInterval(Link.etat() == TLink::Etat::Envoi ? envoiMs : receptionMs);
}

void TLigne::setReouverture(bool on) {
    Reouvrir = on;
    if (!on)
        Reouverture.stop();
}

QString TLigne::MachineParDefaut(const QString& device) {
    QString port;
    if (const auto network = platform::ParseNetworkAddress(device))
        port = network->name();
    else {
        const QString node = QFileInfo(device).canonicalFilePath();
        port = QFileInfo(node.isEmpty() ? device : node).fileName();
    }
    return QSysInfo::machineHostName() + ':' + port;
}

QString TLigne::machine() const {
    if (!Machine.isEmpty())
        return Machine;
    return MachineParDefaut(Link.nomPort().isEmpty() ? Link.PortChoisi() : Link.nomPort());
}

void TLigne::Cadence(int ms) {
    if (!Poll.isActive() || Poll.interval() != ms)
        Poll.start(ms);
}

bool TLigne::Ouvrir(const QString& device) {
    const QString chosen = device.isEmpty() ? Link.PortChoisi() : device;
    if (!Link.OpenPort(chosen)) {
        Etat.cause = Link.comError();
        if (Reouvrir) {
            DernierEchec = Link.comError();
            Reouverture.start();
        }
        Evaluer(true);
        return false;
    }
    Ouverte();
    Evaluer(true);
    return true;
}

// A port that has just opened: its line set, DTR raised and RTS low, and
// watched as the runner watches it.
void TLigne::Ouverte() {
    Reouverture.stop();
    DernierEchec.clear();
    Link.StartLine();
    Etat.cause.clear();
    if (Mode == Veille::Continue)
        Cadence(IntervalleReception);
}

void TLigne::Fermer() {
    Poll.stop();
    Reouverture.stop();
    Confirmation.stop();
    Link.CloseCom();
    Evaluer(true);
}

bool TLigne::Configurer(const TConfigLigne& config) {
    if (Link.etat() != TLink::Etat::Repos) {
        Attente = config;
        return false;
    }
    Attente.reset();
    Link.setConfig(config);
    Link.ModifyCom();
    return true;
}

TDebutEnvoi TLigne::Envoyer(const QString& path, int fd) {
    return Envoyer(TSource::Fichier(path, fd));
}

TDebutEnvoi TLigne::Envoyer(TSource source) {
    const QString path = source.chemin();
    // The program's head and blocks are read from the file being sent.
    const QString lu = source.ouvrable();
    Link.EcouteEntree(false);
    const TDebutEnvoi debut = Link.Envoi(std::move(source));
    if (debut.Resultat != TDebutEnvoi::Issue::Envoi)
        return debut;
    Etat.sens = "send";
    Etat.fichier = path;
    const QByteArray head = Head(lu);
    Etat.programme = NumeroProgramme(head);
    Etat.commentaire = CommentOf(head, Etat.programme);
    Etat.blocs = 0;
    Source.close();
    Source.setFileName(lu);
    Source.open(QIODevice::ReadOnly);
    BlocsLus = 0;
    Debit.start();
    Cadence(IntervalleEnvoi);
    Evaluer(true);
    return debut;
}

bool TLigne::Recevoir(bool garderEntree) {
    if (!Link.Reception(garderEntree))
        return false;
    DernierTotal = 0;
    PourcentFinal = false;
    DerniereDonnee = DernierReveil = Horloge.elapsed();
    Etat.sens = "receive";
    Etat.fichier = Link.fichierTemp();
    Etat.programme.clear();
    Etat.commentaire.clear();
    Etat.blocs = 0;
    Debit.start();
    if (Mode == Veille::SurLaLigne) {
        Poll.stop();
        Link.EcouteEntree(true);
    } else {
        Cadence(IntervalleReception);
    }
    Evaluer(true);
    return true;
}

void TLigne::Tick() {
    Link.Tick();
    if (Link.etat() == TLink::Etat::Reception)
        Suivre();
    Evaluer();
}

// A binary program ends at the first silence after data. Anything else that
// falls silent (an ISO program not ended yet, a wake with nothing to read)
// waits on the line again where the line is slept on.
void TLigne::Suivre() {
    const int64_t total = Link.avancement().faits;
    if (total != DernierTotal) {
        if (DernierTotal == 0 && Etat.programme.isEmpty()) {
            const QByteArray head = Link.Recu(0, kHead);
            Etat.programme = NumeroProgramme(head);
            Etat.commentaire = CommentOf(head, Etat.programme);
        }
        DernierTotal = total;
        DerniereDonnee = Horloge.elapsed();
        PourcentFinal =
            FinSansCode > 0 && Link.config().iso() &&
            EndsWithPercentLine(Link.Recu(std::max<int64_t>(0, total - kTail)), total > kTail);
        return;
    }
    // Polled on until its silence has lasted, or more comes.
    if (PourcentFinal) {
        if (Horloge.elapsed() - DerniereDonnee >= FinSansCode * 1000)
            Link.Terminer();
        return;
    }
    if (Silence <= 0 ||
        Horloge.elapsed() - std::max(DerniereDonnee, DernierReveil) < Silence * 1000)
        return;
    if (!Link.config().iso() && total > 0) {
        Link.Terminer();
        return;
    }
    if (Mode == Veille::SurLaLigne) {
        Poll.stop();
        Link.EcouteEntree(true);
    }
}

// The first bytes (or the line's failure) wake an armed line that is slept on.
void TLigne::Reveil() {
    if (Link.etat() != TLink::Etat::Reception)
        return;
    DernierReveil = Horloge.elapsed();
    Tick();
    if (Link.etat() == TLink::Etat::Reception && !Poll.isActive())
        Poll.start(IntervalleReception);
}

void TLigne::Fin(TIssue issue) {
    issue.machine = machine();
    if (issue.sens == TIssue::Sens::Envoi)
        issue.programme = Etat.programme;
    else if (issue.faits > 0)
        issue.programme = NumeroProgramme(Link.Recu(0, kHead));
    // The blocks of a send are counted to its end before its file goes.
    if (issue.sens == TIssue::Sens::Envoi)
        CompterBlocs(issue.faits);
    // What the machine was given whole is what it may punch back.
    QString why;
    if (issue.sens == TIssue::Sens::Envoi && issue.fait() &&
        !TEnvois(Link.dossierEnvois())
             .noterDernier(issue.machine, issue.programme, issue.sha256, &why))
        qWarning("The last program sent cannot be noted: %s", qPrintable(why));
    Comparer(issue);
    Source.close();
    // What the operator chose while the transfer ran applies now, the line
    // back to idle with RTS low.
    if (Attente) {
        Link.setConfig(*Attente);
        Attente.reset();
        Link.ModifyCom();
    }
    if (Mode == Veille::SurLaLigne)
        Poll.stop();
    else if (Link.portOuvert())
        Cadence(IntervalleReception);
    Etat.faits = issue.faits;
    Etat.annonces = issue.annonces;
    Evaluer(true);
    emit fini(issue);
}

// Done here, where the window, the command line and the service meet, so
// that every program punched back is compared the same way, whoever armed
// the line.
void TLigne::Comparer(TIssue& issue) {
    const TEnvois store(Link.dossierEnvois());
    if (issue.sens != TIssue::Sens::Reception || !issue.fait() || issue.programme.isEmpty() ||
        store.dossier().isEmpty())
        return;
    issue.envoye = store.dernier(issue.machine, issue.programme);
    if (issue.envoye.isEmpty()) {
        issue.comparaison = "new";
        return;
    }
    QFile sent(store.copie(issue.envoye));
    const TComparaison comparaison =
        sent.open(QIODevice::ReadOnly) ? Link.ComparerRecu(sent) : TComparaison();
    if (comparaison.lu)
        issue.comparaison = comparaison.texte();
    else
        issue.envoye.clear();
}

void TLigne::Perte(const QString& device) {
    Poll.stop();
    const bool nouvelle = !Confirmation.isActive();
    Confirmation.stop();
    Etat.cause = Link.portPerdu();
    Evaluer(true);
    emit perdue(device, nouvelle);
    if (Reouvrir) {
        DernierEchec.clear();
        Reouverture.start();
    }
}

void TLigne::Reessayer() {
    const QString device = Link.PortChoisi();
    if (!Link.OpenPort(device)) {
        if (Link.comError() != DernierEchec) {
            DernierEchec = Link.comError();
            Etat.cause = DernierEchec;
            Evaluer(true);
            emit echecOuverture(DernierEchec);
        }
        return;
    }
    Ouverte();
    Confirmation.start(platform::IsNetworkPath(device) ? kNetworkHeld : 0);
    Evaluer(true);
    emit rouverte(device);
}

TEtatLigne TLigne::EtatVu() const {
    if (!Link.portOuvert())
        return TEtatLigne::LignePerdue;
    if (Confirmation.isActive())
        return TEtatLigne::Reouverture;
    switch (Link.etat()) {
    case TLink::Etat::Repos:
        return TEtatLigne::Repos;
    case TLink::Etat::Reception:
        return Link.avancement().faits > 0 ? TEtatLigne::Reception : TEtatLigne::Arme;
    case TLink::Etat::Envoi:
        switch (Link.phaseEnvoi()) {
        case TEnvoi::Phase::AttenteDc1:
            return TEtatLigne::AttenteDc1;
        case TEnvoi::Phase::Xoff:
            return TEtatLigne::PauseXoff;
        case TEnvoi::Phase::CtsRetenu:
            return TEtatLigne::CtsBas;
        default:
            return TEtatLigne::Envoi;
        }
    }
    return TEtatLigne::Repos;
}

// Blocks are the line ends of the part of the file the line has taken; a
// restart's count from the file's start, as its progress does.
void TLigne::CompterBlocs(int64_t jusqua) {
    char buffer[16384];
    while (Source.isOpen() && BlocsLus < jusqua) {
        const qint64 n = Source.read(buffer, std::min<qint64>(sizeof buffer, jusqua - BlocsLus));
        if (n <= 0)
            break;
        Etat.blocs += std::count(buffer, buffer + n, '\n');
        BlocsLus += n;
    }
}

void TLigne::Evaluer(bool forcer) {
    const TEtatLigne vu = EtatVu();
    const qint64 now = Horloge.elapsed();
    const bool change = vu != Etat.etat || !Etat.depuis.isValid();
    if (change) {
        Etat.etat = vu;
        Etat.depuis = QDateTime::currentDateTimeUtc();
    }
    const bool transfert = EnTransfert(vu) || vu == TEtatLigne::Arme;
    if (transfert) {
        const TAvancement avancement = Link.avancement();
        Etat.faits = avancement.faits;
        Etat.annonces = avancement.annonces;
        Debit.note(avancement.faits);
    }
    if (!change && !forcer && (!transfert || now - DernierEnvoiEtat < kProgressMs))
        return;
    if (transfert) {
        Etat.debit = Debit.debit();
        Etat.resteSecondes = Etat.annonces > 0 ? Debit.secondesRestantes(Etat.annonces) : -1;
        if (Etat.sens == "send")
            CompterBlocs(Etat.faits);
    } else if (vu != TEtatLigne::Repos || Link.etat() == TLink::Etat::Repos) {
        // Between transfers the last one's figures stay until the next starts.
        Etat.debit = -1;
        Etat.resteSecondes = -1;
    }
    if (!transfert && Link.etat() == TLink::Etat::Repos)
        Etat.sens.clear();
    Etat.machine = machine();
    Etat.portOuvert = Link.portOuvert();
    DernierEnvoiEtat = now;
    emit etatChange(Etat);
}
