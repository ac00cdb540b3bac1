/*
 * Runs the standalone check of part programs, apart from the transfer options. WantsCheck looks at
 * the raw arguments first, and RunCheck then builds its own application and parser, settles the
 * profile and reads the files one after another. Verifier hands each finding to a callback, which
 * turns it into a text or JSON line on standard output, while failures to read go to standard
 * error. ControlOption and ConstatTexte also serve the check made before a send.
 */
#include "cli/Check.h"

#include "program/Check.h"
#include "program/Profile.h"

#include <QByteArrayView>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Returns the status as well as printing, so that a caller can report and leave in one statement.
int usage(const QString& text) {
    std::fprintf(stderr, "tarvelon: %s\nTry 'tarvelon --check --help'.\n", qPrintable(text));
    return kUsage;
}

// Any severity other than Erreur reads as a warning.
QString Gravite(const TConstat& constat) {
    return constat.gravite == TConstat::Gravite::Erreur ? QStringLiteral("error")
                                                        : QStringLiteral("warning");
}

QString NomsDeProfils() {
    QStringList noms;
    for (const TProfil& profil : Profils())
        noms << profil.nom;
    return noms.join(", ");
}

} // namespace

// An empty string and nothing are different answers: "NONE" gives an optional holding "", a name
// no profile has gives nullopt and fills *error. A known name comes back in the profile's own
// spelling, not as typed.
std::optional<QString> ControlOption(const QString& nom, QString* error) {
    if (nom.compare("none", Qt::CaseInsensitive) == 0)
        return QString();
    if (const TProfil* profil = ProfilNomme(nom))
        return profil->nom;
    *error = QString("--control must be none or one of %1, not \"%2\"").arg(NomsDeProfils(), nom);
    return std::nullopt;
}

QString ConstatTexte(const QString& fichier, const TConstat& constat) {
    return QString("%1:%2:%3: %4: %5")
        .arg(fichier)
        .arg(constat.ligne)
        .arg(constat.colonne)
        .arg(Gravite(constat), constat.texte);
}

// Compact output holds no line break, and one inside the text is escaped, so a reader can split
// the stream on newlines. QJsonObject sorts its keys: "column" comes out first, whatever the order
// here.
QByteArray ConstatJson(const QString& fichier, const QString& profil, const TConstat& constat) {
    const QJsonObject objet{
        {"file", fichier},           {"line", constat.ligne},
        {"column", constat.colonne}, {"severity", Gravite(constat)},
        {"control", profil},         {"text", constat.texte},
    };
    return QJsonDocument(objet).toJson(QJsonDocument::Compact);
}

bool WantsCheck(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (QByteArrayView(argv[i]) == "--check")
            return true;
    return false;
}

int RunCheck(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("Tarvelon");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Checks part programs against a control's profile, as the control will read them: "
        "each finding as FILE:LINE:COL: error: TEXT (or warning:), or one JSON object a line. "
        "Exit status 0: no error; 1: an error, or a file that cannot be read; 2: a wrong "
        "command line.");
    parser.addHelpOption();
    parser.addPositionalArgument("FILE", "A part program to check.", "FILE...");
    parser.addOptions({
        {"check", "Checks each FILE."},
        {"control", QString("The control's profile: %1 (default generic).").arg(NomsDeProfils()),
         "NAME"},
        {"json", "One JSON object per finding: file, line, column, severity, control, text."},
    });
    // parse() leaves the error to this function, where process() would end the program itself with
    // its own status instead of 2.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    // Looked at before the files are counted, so --check --help works with no FILE.
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kDone;
    }
    const QString nom = parser.isSet("control") ? parser.value("control") : "generic";
    const TProfil* profil = ProfilNomme(nom);
    if (!profil)
        return usage(QString("--control must be one of %1, not \"%2\"").arg(NomsDeProfils(), nom));
    const QStringList fichiers = parser.positionalArguments();
    if (fichiers.isEmpty())
        return usage("--check needs at least one FILE");
    const bool json = parser.isSet("json");

    // Only ever goes from 0 to 1: a file with errors followed by a clean one still gives 1, and an
    // unreadable file does not stop the next.
    int statut = kDone;
    for (const QString& fichier : fichiers) {
        QFile source(fichier);
        // Read in the reader's own large pieces: Qt's buffer would only copy them once more.
        if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            std::fprintf(stderr, "tarvelon: %s: %s\n", qPrintable(fichier),
                         qPrintable(source.errorString()));
            statut = kFailed;
            continue;
        }
        const TBilan bilan = Verifier(source, *profil, [&](const TConstat& constat) {
            const QByteArray ligne = json ? ConstatJson(fichier, profil->nom, constat)
                                          : ConstatTexte(fichier, constat).toUtf8();
            std::fwrite(ligne.constData(), 1, size_t(ligne.size()), stdout);
            std::fputc('\n', stdout);
            return true;
        });
        // Findings made before a read failure are already printed by now. Warnings alone leave the
        // status at 0.
        if (!bilan.erreurLecture.isEmpty()) {
            std::fprintf(stderr, "tarvelon: %s: %s\n", qPrintable(fichier),
                         qPrintable(bilan.erreurLecture));
            statut = kFailed;
        } else if (bilan.erreurs > 0) {
            statut = kFailed;
        }
    }
    std::fflush(stdout);
    return statut;
}
