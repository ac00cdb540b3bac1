#pragma once

#include <QString>
#include <array>
#include <cstdint>

class TLink;
namespace platform {
class TIniFile;
}

// The line speeds the program offers, fastest first: the Speed menu, its
// shortcut buttons and the command line all take them from here.
inline constexpr std::array<int32_t, 10> kVitesses = {115200, 76800, 57600, 38400, 19200,
                                                      9600,   4800,  2400,  1200,  600};

// The link's keys of the settings file ([Com]: Bits, Parite, NumCom, Langue,
// Vitesse, in that order, then Peripherique: the detected device chosen,
// Reseau: the network line, and the flow control and stop bits: Flux,
// BitsStop, AttenteXon) and the devices of its [Ports] section, which is the
// operator's own: read, never written.
void ReadLinkSettings(const platform::TIniFile& ini, TLink& link);
// [Com] Machine=: the name the journal and the floor know this line's
// machine by; "" when the file gives none (the host and the port then).
QString MachineName(const platform::TIniFile& ini);
void WriteLinkSettings(platform::TIniFile& ini, const TLink& link);
// [Com] Commande=: the control's profile (program/Profile.h) a program is checked against before
// it is sent; "" for none, the default: programs go unread. A name the program does not know is
// none.
QString CommandeNumerique(const platform::TIniFile& ini);
// Writes it; none removes nothing from a file that had one, it leaves the key empty.
void WriteCommandeNumerique(platform::TIniFile& ini, const QString& nom);
