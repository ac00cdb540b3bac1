#include "transfer/LinkSettings.h"

#include "platform/IniFile.h"
#include "transfer/Link.h"

#include <algorithm>

namespace {

struct ComKey {
    const char* name;
    int32_t defaultValue;
    bool (*valid)(int32_t);
    int32_t (*get)(const TLink&);
    void (*set)(TLink&, int32_t);
};

// A value the program does not know takes the default, and the default is
// what is written back: the menus never show what the line does not do.
const ComKey kComKeys[] = {
    {"Bits", 7, [](int32_t v) { return v == 7 || v == 8; },
     [](const TLink& l) -> int32_t { return l.Bits; },
     [](TLink& l, int32_t v) { l.Bits = static_cast<uint8_t>(v); }},
    {"Parite", 2, [](int32_t v) { return v == 0 || v == 2; },
     [](const TLink& l) -> int32_t { return l.Parite; },
     [](TLink& l, int32_t v) { l.Parite = static_cast<uint8_t>(v); }},
    {"NumCom", 1, [](int32_t v) { return v >= 1 && v <= 5; },
     [](const TLink& l) { return l.NumCom; }, [](TLink& l, int32_t v) { l.NumCom = v; }},
    {"Langue", 0, [](int32_t v) { return v >= 0 && v <= 2; },
     [](const TLink& l) { return l.Langue; }, [](TLink& l, int32_t v) { l.Langue = v; }},
    {"Vitesse", 9600,
     [](int32_t v) { return std::find(kVitesses.begin(), kVitesses.end(), v) != kVitesses.end(); },
     [](const TLink& l) { return l.Vitesse; }, [](TLink& l, int32_t v) { l.Vitesse = v; }},
};

} // namespace

// The detected device chosen by its stable name lives under a key of its
// own after the five, so the keys before it keep their order and meaning. A
// file that never had one does not get it; one that had it keeps it, empty
// once a COM port is chosen again.
namespace {

const char kPeripherique[] = "Peripherique";
const char kAbsent[] = "\n";

void ReadChosenDevice(const platform::TIniFile& ini, TLink& link) {
    link.Peripherique = ini.ReadString("Com", kPeripherique, QString());
}

void WriteChosenDevice(platform::TIniFile& ini, const TLink& link) {
    if (!link.Peripherique.isEmpty() || ini.ReadString("Com", kPeripherique, kAbsent) != kAbsent)
        ini.WriteString("Com", kPeripherique, link.Peripherique);
}

} // namespace

void ReadLinkSettings(const platform::TIniFile& ini, TLink& link) {
    for (const ComKey& key : kComKeys) {
        const int32_t value = ini.ReadInteger("Com", key.name, key.defaultValue);
        key.set(link, key.valid(value) ? value : key.defaultValue);
    }
    // The format is a pair: 7 bits go with even parity, 8 with none.
    if ((link.Bits == 7) != (link.Parite == 2)) {
        link.Bits = 7;
        link.Parite = 2;
    }
    ReadChosenDevice(ini, link);
    for (const auto& [key, device] : ini.ReadSection("Ports")) {
        bool ok = false;
        const int number = key.startsWith("COM", Qt::CaseInsensitive) ? key.mid(3).toInt(&ok) : 0;
        if (ok && number >= 1 && number <= 5 && !device.isEmpty())
            link.PortDevices.insert(number, device);
    }
    ReadNetworkLine(ini, link);
}

// The network line of the Port menu. A file that never had one keeps
// without the key.
void ReadNetworkLine(const platform::TIniFile& ini, TLink& link) {
    link.Reseau = ini.ReadString("Com", "Reseau", QString());
}

void WriteNetworkLine(platform::TIniFile& ini, const TLink& link) {
    const bool present = ini.ReadString("Com", "Reseau", "\n") != "\n";
    if (!link.Reseau.isEmpty() || present)
        ini.WriteString("Com", "Reseau", link.Reseau);
}

void WriteLinkSettings(platform::TIniFile& ini, const TLink& link) {
    for (const ComKey& key : kComKeys)
        ini.WriteInteger("Com", key.name, key.get(link));
    WriteChosenDevice(ini, link);
    WriteNetworkLine(ini, link);
}
