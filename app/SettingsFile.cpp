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
    QString TFiltres::*field;
    const char* defaultValue;
};

const FilterKey kFilterKeys[] = {
    {"OpenFiltre1", &TFiltres::OpenFiltre1, "Fichiers CN (*.iso *.bin *.%%)|*.iso;*.bin;*.%%"},
    {"OpenFiltre2", &TFiltres::OpenFiltre2, "Fichiers CN (*.iso)|*.iso"},
    {"OpenFiltre3", &TFiltres::OpenFiltre3, "Fichiers CN (*.bin)|*.bin"},
    {"OpenFiltre4", &TFiltres::OpenFiltre4, "Fichiers CN (*.%%)|*.%%"},
    {"OpenFiltre5", &TFiltres::OpenFiltre5, "Fichiers CN (*.obj)|*.obj"},
    {"OpenFiltre6", &TFiltres::OpenFiltre6, "Fichiers CN (*.*)|*.*"},
    {"SaveFiltre1", &TFiltres::SaveFiltre1, "Fichiers CN (*.iso)|*.iso"},
    {"SaveFiltre2", &TFiltres::SaveFiltre2, "Fichiers CN (*.bin)|*.bin"},
    {"SaveFiltre3", &TFiltres::SaveFiltre3, "Fichiers CN (*.%%)|*.%%"},
    {"SaveFiltre4", &TFiltres::SaveFiltre4, "Fichiers CN (*.*)|*.*"},
    {"SaveFiltre5", &TFiltres::SaveFiltre5, ""},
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
    Ligne.setMachine(MachineName(ini));
    Commande = CommandeNumerique(ini);
    for (const FilterKey& key : kFilterKeys)
        Filtres.*key.field = ini.ReadString("Filtre", key.name, key.defaultValue);
}

void TForm1::WriteSettings() {
    platform::TIniFile ini = ReadSettingsFile();
    WriteLinkSettings(ini, Link);
    WriteCommandeNumerique(ini, Commande);
    for (const FilterKey& key : kFilterKeys)
        ini.WriteString("Filtre", key.name, Filtres.*key.field);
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
