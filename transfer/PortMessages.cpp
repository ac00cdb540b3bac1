/*
 * Builds the text shown when a port fails to open or does not keep the line format asked of it.
 * The opening message is chosen from an error number, either an errno value or one of the platform
 * layer's own codes, and two causes are looked into further: a refused access checks the device's
 * group, and a busy port looks for the programs holding it. Both methods are const and only return
 * the text, leaving its display to the caller.
 */
#include "transfer/Link.h"

#include "platform/PortDiscovery.h"
#include "platform/PortHolders.h"
#include "platform/PosixSerialDevice.h"

#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// What the operator reads when a port does not open: the device, the cause
// and what to do about it. One line, so the status line can hold it too.
QString TLink::MessageOuverture(const QString& device, int error) const {
    // With no device path there is nothing to name, so the configured COM number stands in and the
    // error number is not looked at.
    if (device.isEmpty())
        return Texte("Port COM%1 inexistant : choisissez COM1 à COM5 ou un port détecté.",
                     "There is no port COM%1: choose COM1 to COM5 or a detected port.")
            .arg(Config.NumCom);
    // A name that is not UTF-8 is shown with its stray bytes as \xHH.
    const QString shown = platform::ShownPath(device);
    // The platform's own codes share this switch with errno values, so they must differ from each
    // errno listed here or the duplicate labels will not compile.
    switch (error) {
    case EACCES:
    case EPERM: {
        // Serial devices belong to a group whose members may use them
        // (dialout on Debian); the remedy is to join it.
        struct stat node {};
        // Joining the group is advised only if it has both read and write permission and a name:
        // mode 0660 masked with 0060 gives 0060 and passes, while 0640 gives 0040 and falls
        // through to the general advice, as does a failed stat.
        const QFileInfo file(device);
        if (::stat(platform::PathBytes(device).constData(), &node) == 0 &&
            (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && !file.group().isEmpty())
            return Texte("%1 : accès refusé. Ajoutez votre utilisateur au groupe %2 : "
                         "sudo adduser $USER %2 (puis fermez la session et reconnectez-vous).",
                         "%1: permission denied. Add your user to the group %2: "
                         "sudo adduser $USER %2 (then log out and log in again).")
                .arg(shown, file.group());
        return Texte("%1 : accès refusé. Demandez le droit de lire et d'écrire ce périphérique.",
                     "%1: permission denied. Ask for the right to read and write this device.")
            .arg(shown);
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Texte("%1 : périphérique absent. N'est-il pas branché ?",
                     "%1: no such device. Is it not plugged in?")
            .arg(shown);
    case EBUSY: {
        QStringList holders;
        for (const platform::PortHolder& holder : platform::FindPortHolders(device))
            holders
                << Texte("%1 (processus %2)", "%1 (process %2)").arg(holder.name).arg(holder.pid);
        // The search can come back with no holder, and the message then names none.
        if (holders.isEmpty())
            return Texte("%1 : déjà ouvert par un autre programme. Fermez-le ou choisissez un "
                         "autre port.",
                         "%1: already open in another program. Close it or choose another port.")
                .arg(shown);
        // Several holders are joined into one line, as in "a (process 12), b (process 34)".
        return Texte("%1 : déjà ouvert par %2. Fermez-le ou choisissez un autre port.",
                     "%1: already open in %2. Close it or choose another port.")
            .arg(shown, holders.join(", "));
    }
    case platform::OwnTerminalError:
        return Texte("%1 est le terminal de ce programme, pas une ligne série : choisissez le "
                     "port où la machine est branchée.",
                     "%1 is this program's own terminal, not a serial line: choose the port "
                     "the machine is connected to.")
            .arg(shown);
    case platform::LeftExclusiveError:
        return Texte("%1 est resté en usage exclusif par un programme qui s'est terminé : "
                     "débranchez-le et rebranchez-le, ou redémarrez l'ordinateur.",
                     "%1 is left in exclusive use by a program that ended: unplug and replug "
                     "it, or restart the computer.")
            .arg(shown);
    case ENOTTY:
        return Texte("%1 : ce n'est pas une ligne série.", "%1: not a serial line.").arg(shown);
    // Any other error gets the system's own wording, decoded from the local 8-bit encoding.
    default:
        return QString("%1 : %2").arg(shown, QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString TLink::MessageFormat(const platform::LineState& voulu,
                             const platform::LineState& lu) const {
    // Both states go through the same wording so that they compare term by term, for example "9600
    // baud, 7 bits, even parity, 1 stop bit(s)".
    const auto format = [this](const platform::LineState& line) {
        return Texte("%1 bds, %2 bits, %3, %4 bit(s) de stop",
                     "%1 baud, %2 bits, %3, %4 stop bit(s)")
            .arg(line.baud)
            .arg(line.dataBits)
            .arg(line.evenParity ? Texte("parité paire", "even parity")
                                 : Texte("sans parité", "no parity"))
            .arg(line.stopBits);
    };
    // The three texts are filled in by a single arg call, so a percent sign in the port's name is
    // not taken for a placeholder.
    return Texte("%1 ne prend pas le format %2 : la ligne est en %3.",
                 "%1 does not take the format %2: the line is at %3.")
        .arg(NomPort, format(voulu), format(lu));
}
