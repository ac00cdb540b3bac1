#include "service/Requests.h"

#include "service/Storage.h"
#include "transfer/ProgramName.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

QByteArray HeadOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(kHead) : QByteArray();
}

// A program the service stored: its name is the one its text gives.
bool CopieRecue(const QString& path) {
    const QFileInfo info(path);
    const QString name = NomRecu(HeadOf(path), info.suffix() == "bin", {});
    return !name.startsWith("received-") && name == info.fileName();
}

// Opens the file at real, inside folder, one name at a time from the folder
// down and never through a symbolic link: a name swapped for a link since it
// was checked is refused, not followed. A regular file only (a pipe put in
// its place would never end). The file, or errno.
std::shared_ptr<const TFichierTenu> Tenir(const QString& folder, const QString& real, int& error) {
    const QStringList names = real.mid(folder.size() + 1).split('/');
    int at = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype i = 0; at >= 0 && i < names.size(); ++i) {
        const bool last = i == names.size() - 1;
        const int next =
            ::openat(at, QFile::encodeName(names[i]).constData(),
                     O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY));
        error = errno;
        ::close(at);
        at = next;
    }
    if (at < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(at, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = EINVAL;
        ::close(at);
        return nullptr;
    }
    return std::make_shared<const TFichierTenu>(at);
}

} // namespace

QString NomEnEcho(const QString& name) {
    return name.size() <= kNomLePlusLong ? name : name.left(kNomLePlusLong) + "...";
}

TFichierTenu::~TFichierTenu() {
    ::close(fd_);
}

TDemande LireDemande(const QByteArray& text) {
    static const QRegularExpression comment("\\(([^()]*)\\)");
    for (auto match = comment.globalMatch(QString::fromLatin1(text)); match.hasNext();) {
        const QString said = match.next().captured(1).simplified();
        if (said.compare("LIST", Qt::CaseInsensitive) == 0)
            return {TDemande::Genre::Liste, {}, {}};
        if (said.startsWith("SEND ", Qt::CaseInsensitive)) {
            static const QRegularExpression point("^(.+) ([NT]\\d+(?::\\d+)?)$",
                                                  QRegularExpression::CaseInsensitiveOption);
            const QString asked = said.mid(5).trimmed();
            const QRegularExpressionMatch reprise = point.match(asked);
            if (reprise.hasMatch())
                return {TDemande::Genre::Envoi, reprise.captured(1), reprise.captured(2).toUpper()};
            return {TDemande::Genre::Envoi, asked, {}};
        }
    }
    return {};
}

namespace {

TTrouve Refus(const QString& why, bool introuvable = false) {
    TTrouve trouve;
    trouve.refus = why;
    trouve.introuvable = introuvable;
    return trouve;
}

// The file chosen, held open; refused when it cannot be opened as it was
// found.
TTrouve Choisi(const QString& folder, const QString& real, const QString& shown) {
    int error = 0;
    TTrouve trouve;
    trouve.tenu = Tenir(folder, real, error);
    if (!trouve.tenu)
        trouve.refus = error == ELOOP || error == EINVAL || error == ENOTDIR
                           ? QString("REFUSED %1 OUTSIDE PROGRAMS").arg(shown)
                           : QString("CANNOT READ %1").arg(shown);
    else
        trouve.fichier = real;
    return trouve;
}

} // namespace

TTrouve TrouveProgramme(const QString& programs, const QString& name, const QString& received) {
    const QString folder = QFileInfo(programs).canonicalFilePath();
    const QString upper = NomEnEcho(name.toUpper());
    if (name.isEmpty())
        return Refus("NO PROGRAM NAMED");
    if (name.contains('/') || name.contains('\\') || name == "." || name == "..")
        return Refus(QString("REFUSED %1 OUTSIDE PROGRAMS").arg(upper));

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
            return Choisi(folder, found.first(), upper);
        if (found.size() > 1)
            return Refus(QString("AMBIGUOUS %1").arg(upper));
        if (outside)
            return Refus(QString("REFUSED %1 OUTSIDE PROGRAMS").arg(upper));
    }
    // NAME.*, then the file whose first program number is NAME. Where the
    // control's programs come back into Programs, its copies only answer
    // when the office has no master of that name.
    const bool shared = !received.isEmpty() && QFileInfo(received).canonicalFilePath() == folder;
    QStringList byBase, byNumber, copies;
    for (const QFileInfo& entry : entries) {
        if (!ProgramFile(entry.fileName()))
            continue;
        const QString real = Inside(folder, entry);
        if (real.isEmpty())
            continue;
        QStringList* list = nullptr;
        if (entry.fileName().section('.', 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            list = &byBase;
        else if (NumeroProgramme(HeadOf(real)).compare(name, Qt::CaseInsensitive) == 0)
            list = &byNumber;
        if (list)
            *(shared && CopieRecue(real) ? &copies : list) << real;
    }
    for (const QStringList* found : {&byBase, &byNumber, &copies}) {
        if (found->size() > 1)
            return Refus(QString("AMBIGUOUS %1").arg(upper));
        if (found->size() == 1) {
            TTrouve trouve = Choisi(folder, found->first(), upper);
            if (!trouve.fichier.isEmpty() && found != &copies && !copies.isEmpty()) {
                QStringList names;
                for (const QString& copy : copies)
                    names << QFileInfo(copy).fileName();
                trouve.note = QString("the master, not the received %1").arg(names.join(", "));
            }
            return trouve;
        }
    }
    return Refus(QString("NOT FOUND %1").arg(upper), true);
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
