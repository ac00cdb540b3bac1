#include "app/MainTarvel.h"

#include "platform/IniFile.h"
#include "transfer/LinkSettings.h"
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
    const platform::TIniFile ini(SettingsFileName());
    if (!ini.LoadError().isEmpty())
        platform::ShowMessage(ini.LoadError()); // every key then reads as its default
    ReadLinkSettings(ini, Link);
    for (const FilterKey& key : kFilterKeys)
        this->*key.field = ini.ReadString("Filtre", key.name, key.defaultValue);
}

void TForm1::WriteSettings() {
    platform::TIniFile ini(SettingsFileName(), Link.Langue >= 2);
    WriteLinkSettings(ini, Link);
    for (const FilterKey& key : kFilterKeys)
        ini.WriteString("Filtre", key.name, this->*key.field);
    platform::ShowFailure(ini.UpdateFile());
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
