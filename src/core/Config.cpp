/*
 * Moves the program settings between the settings store and the shared ProgramState. CarregaConfig
 * loads every group at once. SalvaConfig writes the password, communication and language keys,
 * SalvaFaixas writes the data range and report keys, and SalvaSelecao writes the selection keys.
 * Loading also upgrades an older password form to its hash and normalises stored dates.
 */
#include "core/Config.h"

#include "core/AccessPassword.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"

#include <cmath>

namespace qv {

namespace {
namespace k = setting;

QString read(const QString& section, const QString& key) {
    return readSetting(section, key);
}

// Date keys are kept as date text; an unreadable stored date falls back to the
// key's default instead of carrying garbage into the consultation filters.
QString normalisedDate(const QString& section, const QString& key) {
    // For example, a stored date that does not parse is replaced by the key's default, not kept as
    // text.
    const QDate d = k::parseDateText(read(section, key));
    if (d.isValid()) {
        return k::dateText(d);
    }
    return k::defaultValue(section, key);
}
} // namespace

bool CarregaConfig(const CompanyLoader& loadCompany) {
    ProgramState& s = state();

    // An older setting's reversible form is replaced by its hash at once.
    const QString storedPassword = read(k::User, k::PSW);
    s.PSW = upgradeStoredPassword(storedPassword);
    // Written back only when the setting exists in the store, so a value that came from a default
    // is not persisted by loading.
    if (s.PSW != storedPassword && hasSetting(k::User, k::PSW)) {
        writeSetting(k::User, k::PSW, s.PSW);
    }

    s.Serial =
        readSettingInt(k::Comunicacao, k::Serial, k::defaultValue(k::Comunicacao, k::Serial));
    // Flags are true only for the exact text "1"; any other text, including "true", reads as
    // false.
    s.Fluxo = read(k::Comunicacao, k::Fluxo) == u"1";
    s.Colauto = read(k::Comunicacao, k::Colauto) == u"1";
    s.gprs = read(k::Comunicacao, k::gprs) == u"1";
    s.Delay485 =
        readSettingInt(k::Comunicacao, k::Delay485, k::defaultValue(k::Comunicacao, k::Delay485));

    setLanguageOffset(readSettingLong(k::Selecao, k::Linggem, QStringLiteral("0")));

    bool companyOk = true;
    // The company loader is optional. Its result becomes the return value, but the remaining
    // settings load whatever it returns.
    if (loadCompany) {
        companyOk = loadCompany(s);
    }

    s.Data1 = normalisedDate(k::FaixaDeDados, k::Data1);
    s.Data2 = normalisedDate(k::FaixaDeDados, k::Data2);
    s.Hora1 = read(k::FaixaDeDados, k::Hora1);
    s.Hora2 = read(k::FaixaDeDados, k::Hora2);
    s.FxEquip = read(k::FaixaDeDados, k::Equip);
    s.NPER = read(k::FaixaDeDados, k::NPER);
    s.OP_TC = readSettingInt(k::FaixaDeDados, k::OP_TC, QStringLiteral("0"));
    s.Cliente = read(k::FaixaDeDados, k::Cliente);
    s.Fatura = read(k::FaixaDeDados, k::Fatura);
    s.DataMOV = normalisedDate(k::FaixaDeDados, k::DataMOV);

    // SETP is kept as an integer percent, so the default 95 loads as 0.95f.
    s.SETP = float(readSettingInt(k::CNF_REL, k::SETP, QStringLiteral("95"))) / 100.0f;
    s.AdicKVAr = readSettingSingle(k::CNF_REL, k::AdicKVAr, QStringLiteral("0.0"));
    s.PT1 = read(k::CNF_REL, k::ptKey(1));
    s.PT2 = read(k::CNF_REL, k::ptKey(2));
    s.PT3 = read(k::CNF_REL, k::ptKey(3));
    s.PT4 = read(k::CNF_REL, k::ptKey(4));
    s.CHINIT = readSettingInt(k::CNF_REL, k::CHINIT, QStringLiteral("3"));
    s.TAMFONTE = readSettingInt(k::CNF_REL, k::TAMFONTE, QStringLiteral("2"));

    s.EquipSel1 = read(k::Select, k::EquipSel1);
    s.SerieSel1 = read(k::Select, k::SerieSel1);
    s.ProtSel = readSettingInt(k::Select, k::ProtSel, QStringLiteral("0"));
    s.VelocSel = readSettingInt(k::Select, k::VelocSel, QStringLiteral("0"));
    return companyOk;
}

void SalvaConfig() {
    const ProgramState& s = state();
    // The password is written as held in the state; after CarregaConfig this is the hashed form.
    writeSetting(k::User, k::PSW, s.PSW);
    writeSettingNumber(k::Comunicacao, k::Serial, s.Serial);
    writeSettingFlag(k::Comunicacao, k::Fluxo, s.Fluxo);
    writeSettingFlag(k::Comunicacao, k::Colauto, s.Colauto);
    writeSettingFlag(k::Comunicacao, k::gprs, s.gprs);
    writeSettingNumber(k::Comunicacao, k::Delay485, s.Delay485);
    writeSettingNumber(k::Selecao, k::Linggem, languageOffset());
}

void SalvaFaixas() {
    const ProgramState& s = state();
    writeSetting(k::FaixaDeDados, k::Data1, s.Data1);
    writeSetting(k::FaixaDeDados, k::Data2, s.Data2);
    writeSetting(k::FaixaDeDados, k::Hora1, s.Hora1);
    writeSetting(k::FaixaDeDados, k::Hora2, s.Hora2);
    writeSetting(k::FaixaDeDados, k::Equip, s.FxEquip);
    writeSetting(k::FaixaDeDados, k::NPER, s.NPER);
    writeSettingNumber(k::FaixaDeDados, k::OP_TC, s.OP_TC);
    writeSetting(k::FaixaDeDados, k::Cliente, s.Cliente);
    writeSetting(k::FaixaDeDados, k::Fatura, s.Fatura);
    // A DataMOV that parses is rewritten in the canonical date text; one that does not parse is
    // written back exactly as it is.
    const QDate mov = k::parseDateText(s.DataMOV);
    writeSetting(k::FaixaDeDados, k::DataMOV, mov.isValid() ? k::dateText(mov) : s.DataMOV);

    // Rounded, not truncated: 0.95f * 100 is 94.99999..., and must stay 95.
    writeSettingNumber(k::CNF_REL, k::SETP, std::lround(double(s.SETP) * 100.0));
    writeSettingSingle(k::CNF_REL, k::AdicKVAr, s.AdicKVAr);
    writeSetting(k::CNF_REL, k::ptKey(1), s.PT1);
    writeSetting(k::CNF_REL, k::ptKey(2), s.PT2);
    writeSetting(k::CNF_REL, k::ptKey(3), s.PT3);
    writeSetting(k::CNF_REL, k::ptKey(4), s.PT4);
    writeSettingNumber(k::CNF_REL, k::CHINIT, s.CHINIT);
    writeSettingNumber(k::CNF_REL, k::TAMFONTE, s.TAMFONTE);
}

void SalvaSelecao() {
    const ProgramState& s = state();
    writeSetting(k::Select, k::EquipSel1, s.EquipSel1);
    writeSetting(k::Select, k::SerieSel1, s.SerieSel1);
    writeSettingNumber(k::Select, k::ProtSel, s.ProtSel);
    writeSettingNumber(k::Select, k::VelocSel, s.VelocSel);
}

} // namespace qv
