#include "app/MainTarvel.h"

#include "platform/IniFile.h"
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QFileInfo>

QString TForm1::SettingsFileName() {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    return program.absolutePath() + '/' + program.completeBaseName() + ".INI";
}

void TForm1::ReadSettings() {
    const platform::TIniFile ini(SettingsFileName());
    if (!ini.LoadError().isEmpty())
        platform::ShowMessage(ini.LoadError()); // every key then reads as its default
    Bits = static_cast<uint8_t>(ini.ReadInteger("Com", "Bits", 7));
    Parite = static_cast<uint8_t>(ini.ReadInteger("Com", "Parite", 2));
    NumCom = ini.ReadInteger("Com", "NumCom", 1);
    Langue = ini.ReadInteger("Com", "Langue", 0);
    Vitesse = ini.ReadInteger("Com", "Vitesse", 9600);
    OpenFiltre1 =
        ini.ReadString("Filtre", "OpenFiltre1", "Fichiers CN (*.iso *.bin *.%%)|*.iso;*.bin;*.%%");
    OpenFiltre2 = ini.ReadString("Filtre", "OpenFiltre2", "Fichiers CN (*.iso)|*.iso");
    OpenFiltre3 = ini.ReadString("Filtre", "OpenFiltre3", "Fichiers CN (*.bin)|*.bin");
    OpenFiltre4 = ini.ReadString("Filtre", "OpenFiltre4", "Fichiers CN (*.%%)|*.%%");
    OpenFiltre5 = ini.ReadString("Filtre", "OpenFiltre5", "Fichiers CN (*.obj)|*.obj");
    OpenFiltre6 = ini.ReadString("Filtre", "OpenFiltre6", "Fichiers CN (*.*)|*.*");
    SaveFiltre1 = ini.ReadString("Filtre", "SaveFiltre1", "Fichiers CN (*.iso)|*.iso");
    SaveFiltre2 = ini.ReadString("Filtre", "SaveFiltre2", "Fichiers CN (*.bin)|*.bin");
    SaveFiltre3 = ini.ReadString("Filtre", "SaveFiltre3", "Fichiers CN (*.%%)|*.%%");
    SaveFiltre4 = ini.ReadString("Filtre", "SaveFiltre4", "Fichiers CN (*.*)|*.*");
    SaveFiltre5 = ini.ReadString("Filtre", "SaveFiltre5", QString());

    // The [Ports] section is the operator's own: read here, never written.
    for (const auto& [key, device] : ini.ReadSection("Ports")) {
        bool ok = false;
        const int number = key.startsWith("COM", Qt::CaseInsensitive) ? key.mid(3).toInt(&ok) : 0;
        if (ok && number >= 1 && number <= 5 && !device.isEmpty())
            PortDevices.insert(number, device);
    }
}

void TForm1::WriteSettings() {
    platform::TIniFile ini(SettingsFileName());
    ini.WriteInteger("Com", "Bits", Bits);
    ini.WriteInteger("Com", "Parite", Parite);
    ini.WriteInteger("Com", "NumCom", NumCom);
    ini.WriteInteger("Com", "Langue", Langue);
    ini.WriteInteger("Com", "Vitesse", Vitesse);
    const QString openPairs[] = {OpenFiltre1, OpenFiltre2, OpenFiltre3,
                                 OpenFiltre4, OpenFiltre5, OpenFiltre6};
    for (int i = 0; i < 6; ++i)
        ini.WriteString("Filtre", QString("OpenFiltre%1").arg(i + 1), openPairs[i]);
    const QString savePairs[] = {SaveFiltre1, SaveFiltre2, SaveFiltre3, SaveFiltre4, SaveFiltre5};
    for (int i = 0; i < 5; ++i)
        ini.WriteString("Filtre", QString("SaveFiltre%1").arg(i + 1), savePairs[i]);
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
