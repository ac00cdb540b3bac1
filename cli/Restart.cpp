/*
 * Turns the restart options of the command line into a restart point, and that point into a
 * restart of a program file. RestartOptionsError comes first: RestartFrom tolerates a point that
 * does not parse, but RestartOf dereferences it unchecked. The dry run builds the restart, then
 * opens the program again to write the result on standard output.
 */
#include "cli/Restart.h"

#include <QCommandLineParser>
#include <QFile>
#include <cstdio>

namespace {

// The first option set wins, so a caller has to rule out several at once beforehand. With none
// set, the empty value of --from-tool is what gets parsed.
std::optional<TPointReprise> PointOf(const QCommandLineParser& parser) {
    if (parser.isSet("from"))
        return TPointReprise::Numero(parser.value("from"));
    if (parser.isSet("from-line"))
        return TPointReprise::Ligne(parser.value("from-line"));
    return TPointReprise::Outil(parser.value("from-tool"));
}

} // namespace

QList<QCommandLineOption> RestartOptions() {
    return {
        {"from",
         "With --send: sends from the block numbered N (N41200, or N41200:2 for its "
         "second occurrence), after a preamble that rebuilds the machine's state.",
         "N"},
        {"from-line", "With --send: the same from the block at line L of the file.", "L"},
        {"from-tool", "With --send: the same from the change to tool T (T5, or T5:2).", "T"},
        {"dry-run", "With --from, --from-line or --from-tool: writes what would be sent on "
                    "standard output and sends nothing."},
    };
}

bool WantsRestart(const QCommandLineParser& parser) {
    return parser.isSet("from") || parser.isSet("from-line") || parser.isSet("from-tool");
}

QString RestartOptionsError(const QCommandLineParser& parser) {
    const int points =
        int(parser.isSet("from")) + int(parser.isSet("from-line")) + int(parser.isSet("from-tool"));
    // --dry-run alone is refused here; with no restart option at all the answer is the null
    // string, meaning no error.
    if (points == 0)
        return parser.isSet("dry-run") ? QString("--dry-run goes with --from, --from-line or "
                                                 "--from-tool")
                                       : QString();
    // For example, --from N41200 with --from-tool T5 makes points 2 and stops here, before PointOf
    // could silently prefer --from.
    if (points > 1)
        return QString("give one of --from, --from-line or --from-tool");
    if (!parser.isSet("send"))
        return QString("--from, --from-line and --from-tool go with --send FILE");
    if (!PointOf(parser)) {
        if (parser.isSet("from"))
            return QString("--from takes a block number such as N41200 or N41200:2, not %1")
                .arg(parser.value("from"));
        if (parser.isSet("from-line"))
            return QString("--from-line takes a line number from 1, not %1")
                .arg(parser.value("from-line"));
        return QString("--from-tool takes a tool such as T5 or T5:2, not %1")
            .arg(parser.value("from-tool"));
    }
    return {};
}

QString RestartFrom(const QCommandLineParser& parser) {
    const std::optional<TPointReprise> point = PointOf(parser);
    return point ? QString::fromLatin1(point->texte) : QString();
}

// Needs a point that parses, as RestartOptionsError checks. Reprendre gets a function that opens
// the file from its start at each call, not an open device.
TReprise RestartOf(const QCommandLineParser& parser, const QString& file) {
    QString erreur;
    TReprise reprise = Reprendre(
        [&]() -> std::unique_ptr<QIODevice> {
            auto source = std::make_unique<QFile>(file);
            if (!source->open(QIODevice::ReadOnly))
                erreur = source->errorString();
            return source->isOpen() ? std::move(source) : nullptr;
        },
        *PointOf(parser));
    // A file that could not be opened replaces whatever refusal Reprendre gave, so the message
    // carries the system's reason.
    if (!erreur.isEmpty())
        reprise.refus = QString("cannot read %1: %2").arg(file, erreur);
    return reprise;
}

int RunRestartDryRun(const QCommandLineParser& parser, const QString& file) {
    const TReprise reprise = RestartOf(parser, file);
    if (!reprise.refus.isEmpty()) {
        std::fprintf(stderr, "tarvelon: no restart of %s: %s\n", qPrintable(file),
                     qPrintable(reprise.refus));
        return 1;
    }
    QFile programme(file);
    QFile sortie;
    QString erreur;
    if (!programme.open(QIODevice::ReadOnly) || !sortie.open(stdout, QIODevice::WriteOnly) ||
        !EcrireReprise(reprise, programme, sortie, erreur)) {
        // erreur is still empty when the program itself failed to open, since EcrireReprise was
        // not reached; the file's own error is shown then.
        std::fprintf(stderr, "tarvelon: %s: %s\n", qPrintable(file),
                     qPrintable(erreur.isEmpty() ? programme.errorString() : erreur));
        return 1;
    }
    return 0;
}
