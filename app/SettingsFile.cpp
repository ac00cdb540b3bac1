#include "app/MainTarvel.h"

#include "platform/IniFile.h"
#include "transfer/LinkSettings.h"
#include "transfer/SettingsLocation.h"
#include "widgets/Messages.h"

QString TForm1::SettingsFileName() {
    return ::SettingsFileName();
}

namespace {

// The filter pairs of the open and save dialogs, as the settings file keeps
// them under [Filtre], in the file's order.
struct FilterKey {
    const char* name;
    QString TForm1::*field;
    const char* defaultValue;
};

const FilterKey kFilterKeys[] = {
    {"OpenFiltre1", &TForm1::OpenFiltre1, "Fichiers CN (*.iso *.bin *.%%)|*.iso;*.bin;*.%%"},
    {"OpenFiltre2", &TForm1::OpenFiltre2, "Fichiers CN (*.iso)|*.iso"},
    {"OpenFiltre3", &TForm1::OpenFiltre3, "Fichiers CN (*.bin)|*.bin"},
    {"OpenFiltre4", &TForm1::OpenFiltre4, "Fichiers CN (*.%%)|*.%%"},
    {"OpenFiltre5", &TForm1::OpenFiltre5, "Fichiers CN (*.obj)|*.obj"},
    {"OpenFiltre6", &TForm1::OpenFiltre6, "Fichiers CN (*.*)|*.*"},
    {"SaveFiltre1", &TForm1::SaveFiltre1, "Fichiers CN (*.iso)|*.iso"},
    {"SaveFiltre2", &TForm1::SaveFiltre2, "Fichiers CN (*.bin)|*.bin"},
    {"SaveFiltre3", &TForm1::SaveFiltre3, "Fichiers CN (*.%%)|*.%%"},
    {"SaveFiltre4", &TForm1::SaveFiltre4, "Fichiers CN (*.*)|*.*"},
    {"SaveFiltre5", &TForm1::SaveFiltre5, ""},
};

} // namespace

// The link's keys come first, then the filters: the order the file has
// always had.
void TForm1::ReadSettings() {
    const platform::TIniFile ini = ReadSettingsFile();
    // Every key then reads as its default, the language too: no language is
    // chosen yet, and Texte says it in the program's own, French.
    if (ini.TooLarge())
        platform::ShowMessage(Texte("Fichier de paramètres trop grand (plus de 1 Mio), ignoré : %1",
                                    "Settings file too large (over 1 MiB), ignored: %1")
                                  .arg(ini.FileName()));
    ReadLinkSettings(ini, Link);
    for (const FilterKey& key : kFilterKeys)
        this->*key.field = ini.ReadString("Filtre", key.name, key.defaultValue);
}

void TForm1::WriteSettings() {
    platform::TIniFile ini = ReadSettingsFile();
    WriteLinkSettings(ini, Link);
    for (const FilterKey& key : kFilterKeys)
        ini.WriteString("Filtre", key.name, this->*key.field);
    const platform::TResult written = WriteSettingsFile(ini);
    if (written.ok)
        return;
    // A file too large to read was left alone on purpose: say so in the
    // operator's language; any other reason is the system's.
    const QString reason = !ini.TooLarge()
                               ? written.message
                               : Texte("fichier trop grand (plus de 1 Mio), laissé tel quel",
                                       "file over 1 MiB, left as it is");
    platform::ShowErrorBox(Texte("Impossible d'écrire le fichier de paramètres %1 : %2",
                                 "Cannot write the settings file %1: %2")
                               .arg(ini.FileName(), reason));
}

QString TForm1::JoinFilters(const QStringList& pairs) {
    return pairs.join('|');
}

QString TForm1::OpenFilterString() const {
    return JoinFilters(
        {OpenFiltre1, OpenFiltre2, OpenFiltre3, OpenFiltre4, OpenFiltre5, OpenFiltre6});
}

QString TForm1::SaveFilterString() const {
    return JoinFilters({SaveFiltre1, SaveFiltre2, SaveFiltre3, SaveFiltre4, SaveFiltre5});
}
