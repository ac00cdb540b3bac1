#include "service/Requests.h"

#include "transfer/ProgramName.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Enough of a file to find its first program number.
constexpr qint64 kHead = 4096;

// A comment holds the characters any control reads there: upper-case
// letters, digits, blanks and a few signs. Anything else (a parenthesis
// would end the comment, a % the program) reads as '?'.
QByteArray IsoComment(const QString& text) {
    QByteArray out = text.toUpper().toLatin1();
    for (char& c : out)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              QByteArray(" .-+/:_#=*").contains(c)))
            c = '?';
    return out;
}

// What the service makes or keeps in a folder, not programs: hidden files,
// numbered backups and receptions that ended short.
bool ProgramFile(const QString& name) {
    static const QRegularExpression backup("\\.~[0-9]+~$");
    return !name.startsWith('.') && !name.endsWith(".incomplete") && !backup.match(name).hasMatch();
}

// The file behind an entry, when it is a regular file inside the folder.
QString Inside(const QString& canonicalFolder, const QFileInfo& entry) {
    const QString real = entry.canonicalFilePath();
    if (real.isEmpty() || !real.startsWith(canonicalFolder + '/') || !QFileInfo(real).isFile())
        return {};
    return real;
}

QString FirstNumber(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return NumeroProgramme(file.read(kHead));
}

} // namespace

TDemande LireDemande(const QByteArray& text) {
    static const QRegularExpression comment("\\(([^()]*)\\)");
    for (auto match = comment.globalMatch(QString::fromLatin1(text)); match.hasNext();) {
        const QString said = match.next().captured(1).simplified();
        if (said.compare("LIST", Qt::CaseInsensitive) == 0)
            return {TDemande::Genre::Liste, {}};
        if (said.startsWith("SEND ", Qt::CaseInsensitive))
            return {TDemande::Genre::Envoi, said.mid(5).trimmed()};
    }
    return {};
}

TTrouve TrouveProgramme(const QString& programs, const QString& name) {
    const QString folder = QFileInfo(programs).canonicalFilePath();
    const QString upper = name.toUpper();
    if (name.isEmpty())
        return {{}, "NO PROGRAM NAMED"};
    if (name.contains('/') || name.contains('\\') || name == "." || name == "..")
        return {{}, QString("REFUSED %1 OUTSIDE PROGRAMS").arg(upper)};

    const QFileInfoList entries =
        QDir(programs).entryInfoList(QDir::Files | QDir::System, QDir::Name);
    // The exact name, then the same name in other letter case: the control
    // punches upper case.
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        QStringList found;
        bool outside = false;
        for (const QFileInfo& entry : entries) {
            if (entry.fileName().compare(name, sensitivity) != 0)
                continue;
            const QString real = Inside(folder, entry);
            if (real.isEmpty())
                outside = true;
            else
                found << real;
        }
        if (found.size() == 1)
            return {found.first(), {}};
        if (found.size() > 1)
            return {{}, QString("AMBIGUOUS %1").arg(upper)};
        if (outside)
            return {{}, QString("REFUSED %1 OUTSIDE PROGRAMS").arg(upper)};
    }
    // NAME.*, then the file whose first program number is NAME.
    QStringList byBase, byNumber;
    for (const QFileInfo& entry : entries) {
        if (!ProgramFile(entry.fileName()))
            continue;
        const QString real = Inside(folder, entry);
        if (real.isEmpty())
            continue;
        if (entry.fileName().section('.', 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            byBase << real;
        else if (FirstNumber(real).compare(name, Qt::CaseInsensitive) == 0)
            byNumber << real;
    }
    for (const QStringList& found : {byBase, byNumber}) {
        if (found.size() == 1)
            return {found.first(), {}};
        if (found.size() > 1)
            return {{}, QString("AMBIGUOUS %1").arg(upper)};
    }
    return {{}, QString("NOT FOUND %1").arg(upper)};
}

QByteArray ListeProgrammes(const QString& programs, const QString& numero) {
    const QString folder = QFileInfo(programs).canonicalFilePath();
    QByteArray lines;
    int count = 0;
    for (const QFileInfo& entry :
         QDir(programs).entryInfoList(QDir::Files | QDir::System, QDir::Name)) {
        if (!ProgramFile(entry.fileName()) || Inside(folder, entry).isEmpty())
            continue;
        const QFileInfo real(Inside(folder, entry));
        lines += '(' +
                 IsoComment(QString("%1 %2 %3")
                                .arg(entry.fileName())
                                .arg(real.size())
                                .arg(real.lastModified().toString("yyyy-MM-dd HH:mm"))) +
                 ")\n";
        ++count;
    }
    return "%\n" + IsoComment(numero) + " (" + IsoComment(QString("LIST %1 PROGRAMS").arg(count)) +
           ")\n" + lines + "M30\n%\n";
}

QByteArray ProgrammeMessage(const QString& numero, const QString& text) {
    return "%\n" + IsoComment(numero) + " (" + IsoComment(text) + ")\nM30\n%\n";
}
