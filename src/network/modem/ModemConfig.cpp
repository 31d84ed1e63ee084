#include "network/modem/ModemConfig.h"

#include "core/Settings.h"

namespace qv::network {

namespace {

const QString kSection = QStringLiteral("GPRS");

struct Key {
    const char* name;
    QString ModemConfig::*field;
    const char* fallback;
};

// The values a new modem window starts with when nothing was saved.
constexpr Key kKeys[] = {
    {"IP", &ModemConfig::ip, "000.000.000.000"},
    {"Usuario", &ModemConfig::user, ""},
    {"Senha", &ModemConfig::password, ""},
    {"Endereco", &ModemConfig::address, ""},
    {"PIN", &ModemConfig::pin, ""},
    {"Porta", &ModemConfig::port, "3500"},
    {"Tempo", &ModemConfig::repeat, "3600"},
    {"Timeout", &ModemConfig::timeout, "100"},
};

} // namespace

ModemConfig loadModemSettings() {
    ModemConfig c;
    for (const Key& k : kKeys) {
        c.*k.field = readSetting(kSection, QLatin1String(k.name), QLatin1String(k.fallback));
    }
    return c;
}

void saveModemSettings(const ModemConfig& c) {
    for (const Key& k : kKeys) {
        writeSetting(kSection, QLatin1String(k.name), c.*k.field);
    }
    // The settings now hold the access password: no other user reads them.
    keepSettingsPrivate();
}

} // namespace qv::network
