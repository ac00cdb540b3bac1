#include "transfer/LinkSettings.h"

#include "platform/IniFile.h"
#include "program/Profile.h"
#include "transfer/Link.h"

#include <algorithm>

namespace {

// The five keys of every settings file, as numbers. The format's two keys
// are read into Bits and Parite here and checked as a pair.
struct ComValues {
    int32_t bits = 7, parite = 2, numCom = 1, langue = 0, vitesse = 9600;
};

struct ComKey {
    const char* name;
    int32_t defaultValue;
    bool (*valid)(int32_t);
    int32_t ComValues::*value;
};

// A value the program does not know takes the default, and the default is
// what is written back: the menus never show what the line does not do.
const ComKey kComKeys[] = {
    {"Bits", 7, [](int32_t v) { return v == 7 || v == 8; }, &ComValues::bits},
    {"Parite", 2, [](int32_t v) { return v == 0 || v == 2; }, &ComValues::parite},
    {"NumCom", 1, [](int32_t v) { return v >= 1 && v <= 5; }, &ComValues::numCom},
    {"Langue", 0, [](int32_t v) { return v >= 0 && v <= 2; }, &ComValues::langue},
    {"Vitesse", 9600,
     [](int32_t v) { return std::find(kVitesses.begin(), kVitesses.end(), v) != kVitesses.end(); },
     &ComValues::vitesse},
};

// Keys that came later are written only once a file has them or their value
// is not the default, so a file of the five keys keeps its shape. A file that
// has one keeps it, empty or at its default once the choice is undone.
const char kAbsent[] = "\n";

bool Present(const platform::TIniFile& ini, const char* key) {
    return ini.ReadString("Com", key, kAbsent) != kAbsent;
}

void WriteLater(platform::TIniFile& ini, const char* key, const QString& value,
                const QString& defaultValue) {
    if (value != defaultValue || Present(ini, key))
        ini.WriteString("Com", key, value);
}

} // namespace

void ReadLinkSettings(const platform::TIniFile& ini, TLink& link) {
    ComValues values;
    for (const ComKey& key : kComKeys) {
        const int32_t value = ini.ReadInteger("Com", key.name, key.defaultValue);
        values.*key.value = key.valid(value) ? value : key.defaultValue;
    }
    TConfigLigne config = link.config();
    // The format is a pair: 7 bits go with even parity, 8 with none.
    config.format = values.bits == 8 && values.parite == 0 ? TConfigLigne::Format::Binaire
                                                           : TConfigLigne::Format::Iso;
    config.NumCom = values.numCom;
    config.Vitesse = values.vitesse;
    link.setLangue(values.langue);
    config.Peripherique = ini.ReadString("Com", "Peripherique", QString());
    config.Reseau = ini.ReadString("Com", "Reseau", QString());
    // A file that says nothing of flow control keeps the hardware handshake.
    if (!FluxDeNom(ini.ReadString("Com", "Flux", "rtscts").trimmed(), config.Flux))
        config.Flux = platform::FlowControl::Hardware;
    const int32_t stop = ini.ReadInteger("Com", "BitsStop", 1);
    config.BitsStop = stop == 2 ? 2 : 1;
    config.AttenteXon = ini.ReadInteger("Com", "AttenteXon", 0) == 1;
    config.PortDevices.clear();
    for (const auto& [key, device] : ini.ReadSection("Ports")) {
        bool ok = false;
        const int number = key.startsWith("COM", Qt::CaseInsensitive) ? key.mid(3).toInt(&ok) : 0;
        if (ok && number >= 1 && number <= 5 && !device.isEmpty())
            config.PortDevices.insert(number, device);
    }
    link.setConfig(config);
}

void WriteLinkSettings(platform::TIniFile& ini, const TLink& link) {
    const TConfigLigne& config = link.config();
    ComValues values;
    values.bits = config.Bits();
    values.parite = config.Parite();
    values.numCom = config.NumCom;
    values.langue = link.langue();
    values.vitesse = config.Vitesse;
    for (const ComKey& key : kComKeys)
        ini.WriteInteger("Com", key.name, values.*key.value);
    WriteLater(ini, "Peripherique", config.Peripherique, QString());
    WriteLater(ini, "Reseau", config.Reseau, QString());
    WriteLater(ini, "Flux", NomFlux(config.Flux), "rtscts");
    WriteLater(ini, "BitsStop", QString::number(config.BitsStop), "1");
    WriteLater(ini, "AttenteXon", config.AttenteXon ? "1" : "0", "0");
}

QString MachineName(const platform::TIniFile& ini) {
    return ini.ReadString("Com", "Machine", QString()).trimmed();
}

QString CommandeNumerique(const platform::TIniFile& ini) {
    const TProfil* profil = ProfilNomme(ini.ReadString("Com", "Commande", QString()).trimmed());
    return profil ? profil->nom : QString();
}

void WriteCommandeNumerique(platform::TIniFile& ini, const QString& nom) {
    WriteLater(ini, "Commande", nom, QString());
}
