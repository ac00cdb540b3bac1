/*
 * Turns a machine's [Service] section into the settings the service runs with, checking each value
 * as it is read. The folders come first: without a usable one, Erreur is set and the reading ends
 * there, the later keys still at their defaults. An optional key that is absent keeps its default
 * silently, while one that is refused keeps it and adds a warning. Reading also touches the disk,
 * since the default reception folder and the state folder are made here.
 */
#include "service/ServiceSettings.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>

namespace {

constexpr char kSection[] = "Service";
// A day at most between a request and its answer; a count of versions that
// still fits a folder listing.
constexpr double kLongestDelay = 86400;
constexpr int32_t kMostVersions = 1000;
constexpr char kRecusParDefaut[] = "received";
constexpr int32_t kMostDays = 36500;

// An absolute value is kept and a relative one starts at the settings file's folder: with
// /etc/shop/a.ini, "../prog" gives /etc/prog.
QString Folder(const QString& value, const QString& settingsFile) {
    return QDir::cleanPath(QFileInfo(settingsFile).dir().absoluteFilePath(value));
}

// Takes the first candidate that can be made and written in. When none can, the last one is
// returned all the same, so the caller gets a path and no error.
QString StateFolder() {
    // systemd's StateDirectory= may name several folders: the first is the unit's.
    QStringList candidates = {
        qEnvironmentVariable("STATE_DIRECTORY").section(':', 0, 0), "/var/lib/tarvelon",
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Tarvelon"};
    // An unset STATE_DIRECTORY gives an empty entry, dropped here. The list can't become empty, as
    // the fixed path stays, so back() is valid.
    candidates.removeAll(QString());
    for (const QString& folder : candidates)
        if (QDir().mkpath(folder) && QFileInfo(folder).isWritable())
            return folder;
    return candidates.back();
}

// Seconds from 0 to most; refused with the default otherwise.
template <typename Refuse>
void Seconds(const QString& found, const char* key, double most, double& into, Refuse refuse) {
    if (found.isEmpty())
        return;
    bool ok = false;
    const double seconds = found.toDouble(&ok);
    // into changes only on success, which lets the refusal quote it as the default still in force.
    // With most at 86400, "86400" is taken, "-1" and "inf" are not.
    if (ok && std::isfinite(seconds) && seconds >= 0 && seconds <= most)
        into = seconds;
    else
        refuse(key, found, QString("not a number of seconds from 0 to %1").arg(most),
               QString::number(into));
}

} // namespace

TLectureService LireReglagesService(const platform::TIniFile& ini, const QString& settingsFile) {
    TLectureService lecture;
    TReglagesService& r = lecture.Reglages;
    const auto value = [&ini](const char* key) { return ini.ReadString(kSection, key, {}); };
    const auto refuse =
        [&lecture](const char* key, const QString& found, const QString& why, const QString& used) {
            // The four texts go in with a single arg() call, so a "%3" inside the operator's value
            // is printed as it stands and not filled in.
            lecture.Avertissements
                << QString("[Service] %1=%2: %3; %4 is used instead").arg(key, found, why, used);
        };

    r.Machine = value("Machine");
    // Only the last suffix goes: lathe.2.ini names the machine "lathe.2".
    if (r.Machine.isEmpty())
        r.Machine = QFileInfo(settingsFile).completeBaseName();

    r.Journal = value("Journal").trimmed();
    if (r.Journal.isEmpty())
        r.Journal = ini.ReadString("Journal", "Journal", {}).trimmed();

    const QString programs = value("Programs");
    if (programs.isEmpty()) {
        lecture.Erreur = QString("%1: [Service] Programs= is missing: name the folder of the "
                                 "programs the control may ask for")
                             .arg(settingsFile);
        return lecture;
    }
    r.Programmes = Folder(programs, settingsFile);
    // This folder is never made here: a mistyped path has to stop the service and not give it an
    // empty folder to serve.
    if (!QFileInfo(r.Programmes).isDir()) {
        lecture.Erreur = QString("%1: [Service] Programs=%2: there is no folder %3")
                             .arg(settingsFile, programs, r.Programmes);
        return lecture;
    }

    // Received programs apart by default: the master in Programs is only ever
    // the office's, and a program punched back never makes its number
    // ambiguous. That folder is the service's own to make.
    const QString received = value("Received");
    r.Recus = received.isEmpty() ? QDir(r.Programmes).filePath(kRecusParDefaut)
                                 : Folder(received, settingsFile);
    // mkpath also succeeds when the folder is already there, so a restart passes. A folder named
    // by Received= is not made, and must exist for the check below.
    if (received.isEmpty() && !QDir().mkpath(r.Recus)) {
        lecture.Erreur = QString("%1: [Service] Received= is not set and the folder %2 cannot "
                                 "be made: make it, or name another")
                             .arg(settingsFile, r.Recus);
        return lecture;
    }
    if (!QFileInfo(r.Recus).isDir()) {
        lecture.Erreur = QString("%1: [Service] Received=%2: there is no folder %3")
                             .arg(settingsFile, received, r.Recus);
        return lecture;
    }

    // A program number as the control punches it: O and digits, or a name.
    const QString request = value("Request");
    if (!request.isEmpty()) {
        static const QRegularExpression number("^(O[0-9]{1,8}|[A-Z0-9_-]{1,32})$");
        // Matched and stored in capitals: "o9999" is kept as "O9999".
        if (number.match(request.toUpper()).hasMatch())
            r.Demande = request.toUpper();
        else
            refuse("Request", request, "not a program number such as O9999", r.Demande);
    }

    const QString delay = value("RequestDelay");
    if (!delay.isEmpty()) {
        bool ok = false;
        const double seconds = delay.toDouble(&ok);
        // 0 is accepted. The "5" in the refusal repeats DelaiDemande's initial value in the
        // header, so the two must change together.
        if (ok && std::isfinite(seconds) && seconds >= 0 && seconds <= kLongestDelay)
            r.DelaiDemande = seconds;
        else
            refuse("RequestDelay", delay, "not a number of seconds from 0 to 86400", "5");
    }

    Seconds(value("EndSilence"), "EndSilence", kLongestDelay, r.FinSansCode, refuse);
    Seconds(value("XoffTimeout"), "XoffTimeout", kLongestDelay, r.AttenteXoff, refuse);
    // Looked up after the folder checks because it may create a folder: settings that cannot run
    // leave none behind.
    r.Etat = StateFolder();

    const QString versions = value("Versions");
    if (!versions.isEmpty()) {
        bool ok = false;
        // toInt fails on "10.5" and on a number too large for an int. 0 is a valid count: given 0
        // versions, Ranger keeps no backup and removes the earlier ones.
        const int count = versions.toInt(&ok);
        if (ok && count >= 0 && count <= kMostVersions)
            r.Versions = count;
        else
            refuse("Versions", versions, "not a count from 0 to 1000", "10");
    }

    const QString keepSent = value("KeepSent");
    if (!keepSent.isEmpty()) {
        bool ok = false;
        const int days = keepSent.toInt(&ok);
        if (ok && days >= 0 && days <= kMostDays)
            r.JoursEnvois = days;
        else
            refuse("KeepSent", keepSent, "not a number of days from 0 to 36500", "365");
    }

    // Checked here so that a typing error is said with the other keys; the
    // adapter says why it cannot listen on a well-formed one.
    const QString mtconnect = value("MTConnect").trimmed();
    if (!mtconnect.isEmpty()) {
        static const QRegularExpression form("^(?:(.*):)?([0-9]{1,5})$");
        // The greedy first group splits at the last colon, so "[::1]:7878" gives "[::1]" and 7878.
        // A bare "7878" captures no host.
        const QRegularExpressionMatch match = form.match(mtconnect);
        QString host = match.captured(1);
        // QHostAddress reads an IPv6 address without its brackets; the setting itself is stored as
        // written.
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
        // Five digits can still exceed a port, as 70000 does, hence the range test. ":7878" is
        // refused because its host is captured but empty, and "localhost:7878" because the host
        // must be an IP address.
        const uint port = match.captured(2).toUInt();
        if (match.hasMatch() && port >= 1 && port <= 65535 &&
            (!match.hasCaptured(1) || !QHostAddress(host).isNull()))
            r.MTConnect = mtconnect;
        else
            refuse("MTConnect", mtconnect,
                   "not PORT or ADDRESS:PORT, an IP address and a port from 1 to 65535",
                   "no MTConnect adapter");
    }
    return lecture;
}
