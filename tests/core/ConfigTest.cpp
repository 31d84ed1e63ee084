/*
 * Exercises loading and saving the program's settings through the global ProgramState.
 * CarregaConfig fills every field from the store and falls back to defaults, while SalvaConfig,
 * SalvaFaixas and SalvaSelecao each write their own group of fields. A typical test writes values,
 * saves, resets the state and reloads to compare. Loading also upgrades an older reversible
 * password to a hash, normalises dates, reads non-numeric values as zero, and runs an optional
 * company-record step once the language is known.
 */
#include "support/SettingsFixture.h"

#include "core/AccessPassword.h"
#include "core/CodificaSenha.h"
#include "core/Config.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"

#include <QFile>

namespace k = qv::setting;

namespace {

class ConfigTest : public qvtest::SettingsFixture {
protected:
    // The state is reset after the fixture's own SetUp and before its TearDown, so no test sees
    // fields left behind by another.
    void SetUp() override {
        SettingsFixture::SetUp();
        qv::state() = qv::ProgramState{};
    }
    void TearDown() override {
        qv::state() = qv::ProgramState{};
        SettingsFixture::TearDown();
    }
};

TEST_F(ConfigTest, FirstStartWithAnEmptyStore) {
    qv::setLanguageOffset(30000); // must be reset from the store
    ASSERT_TRUE(qv::CarregaConfig());
    const qv::ProgramState& s = qv::state();
    EXPECT_FALSE(qv::accessPasswordSet(s.PSW));
    EXPECT_FALSE(qv::hasSetting(k::User, k::PSW)) << "loading writes no password";
    EXPECT_EQ(s.Serial, 2);
    EXPECT_FALSE(s.Fluxo);
    EXPECT_FALSE(s.Colauto);
    EXPECT_FALSE(s.gprs);
    EXPECT_EQ(s.Delay485, 50);
    EXPECT_EQ(qv::languageOffset(), 0);
    EXPECT_FLOAT_EQ(s.SETP, 0.95f);
    EXPECT_FLOAT_EQ(s.AdicKVAr, 0.0f);
    for (const QString& pt : {s.PT1, s.PT2, s.PT3, s.PT4}) {
        EXPECT_EQ(pt, "18:00:00");
    }
    EXPECT_EQ(s.CHINIT, 3);
    EXPECT_EQ(s.TAMFONTE, 2);
    // The date defaults depend on the day of the run: Data1 and DataMOV are one week back and
    // Data2 is today, all in the dateText form.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(s.Data1, k::dateText(today.addDays(-7)));
    EXPECT_EQ(s.Data2, k::dateText(today));
    EXPECT_EQ(s.DataMOV, k::dateText(today.addDays(-7)));
    EXPECT_EQ(s.Hora1, "00:00:00");
    EXPECT_EQ(s.Hora2, "23:59:59");
    EXPECT_EQ(s.NPER, "0");
    EXPECT_EQ(s.Cliente, "000");
    EXPECT_EQ(s.Fatura, "0,00");
    EXPECT_EQ(s.OP_TC, 0);
    EXPECT_EQ(s.EquipSel1, "");
    EXPECT_EQ(s.ProtSel, 0);
    EXPECT_EQ(s.VelocSel, 0);
}

TEST_F(ConfigTest, SalvaConfigRoundTrip) {
    qv::ProgramState& s = qv::state();
    // The password is given in the older reversible form to check that loading upgrades it.
    s.PSW = qv::CodificaSenha("SEGREDO");
    s.Serial = 5;
    s.Fluxo = true;
    s.Colauto = true;
    s.gprs = false;
    s.Delay485 = 120;
    qv::setLanguageOffset(30000);
    // SalvaConfig writes booleans as 1 or 0 and the language offset as a number in the Selecao
    // group.
    qv::SalvaConfig();

    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::Serial), "5");
    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::Fluxo), "1");
    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::gprs), "0");
    EXPECT_EQ(qv::readSetting(k::Selecao, k::Linggem), "30000");

    // The state and the language offset are both reset before loading, so every checked value must
    // come back from the store.
    s = qv::ProgramState{};
    qv::setLanguageOffset(0);
    qv::CarregaConfig();
    // The older reversible form is replaced by a hash as soon as it is read.
    EXPECT_TRUE(qv::checkAccessPassword(s.PSW, "segredo"));
    EXPECT_EQ(qv::readSetting(k::User, k::PSW), s.PSW);
    EXPECT_NE(s.PSW, qv::CodificaSenha("SEGREDO"));
    // The raw settings file is searched to confirm that neither the plain password nor its
    // reversible form appears anywhere in it.
    QFile settings(qv::settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    EXPECT_FALSE(text.contains("SEGREDO"));
    EXPECT_FALSE(text.contains(qv::CodificaSenha("SEGREDO").toUtf8()));
    EXPECT_EQ(s.Serial, 5);
    EXPECT_TRUE(s.Fluxo);
    EXPECT_TRUE(s.Colauto);
    EXPECT_FALSE(s.gprs);
    EXPECT_EQ(s.Delay485, 120);
    EXPECT_EQ(qv::languageOffset(), 30000);
}

TEST_F(ConfigTest, SalvaFaixasRoundTripKeepsThePowerFactorExact) {
    qv::ProgramState& s = qv::state();
    s.Data1 = "01/02/2024";
    s.Data2 = "29/02/2024";
    s.Hora1 = "06:00:00";
    s.Hora2 = "18:30:00";
    s.FxEquip = "QV7200R";
    s.NPER = "3";
    s.OP_TC = 2;
    s.Cliente = "012";
    s.Fatura = "1.234,56";
    // DataMOV is given in ISO form but is written and loaded back as dd/MM/yyyy.
    s.DataMOV = "2024-01-15";
    s.SETP = 0.95f;
    s.AdicKVAr = 12.5f;
    s.PT1 = "17:00:00";
    s.PT2 = "17:30:00";
    s.PT3 = "20:00:00";
    s.PT4 = "21:00:00";
    s.CHINIT = 7;
    s.TAMFONTE = 1;
    qv::SalvaFaixas();

    // 0.95f * 100 is just below 95: a truncating writer would store 94.
    EXPECT_EQ(qv::readSetting(k::CNF_REL, k::SETP), "95");
    EXPECT_EQ(qv::readSetting(k::CNF_REL, k::AdicKVAr), "12.5");
    EXPECT_EQ(qv::readSetting(k::FaixaDeDados, k::DataMOV), "15/01/2024");

    const qv::ProgramState saved = s;
    s = qv::ProgramState{};
    qv::CarregaConfig();
    EXPECT_EQ(s.Data1, saved.Data1);
    EXPECT_EQ(s.Data2, saved.Data2);
    EXPECT_EQ(s.Hora1, saved.Hora1);
    EXPECT_EQ(s.Hora2, saved.Hora2);
    EXPECT_EQ(s.FxEquip, saved.FxEquip);
    EXPECT_EQ(s.NPER, saved.NPER);
    EXPECT_EQ(s.OP_TC, saved.OP_TC);
    EXPECT_EQ(s.Cliente, saved.Cliente);
    EXPECT_EQ(s.Fatura, saved.Fatura);
    EXPECT_EQ(s.DataMOV, "15/01/2024");
    EXPECT_FLOAT_EQ(s.SETP, 0.95f);
    EXPECT_FLOAT_EQ(s.AdicKVAr, 12.5f);
    EXPECT_EQ(s.PT1, saved.PT1);
    EXPECT_EQ(s.PT2, saved.PT2);
    EXPECT_EQ(s.PT3, saved.PT3);
    EXPECT_EQ(s.PT4, saved.PT4);
    EXPECT_EQ(s.CHINIT, 7);
    EXPECT_EQ(s.TAMFONTE, 1);

    // Saving and loading again changes nothing.
    qv::SalvaFaixas();
    qv::CarregaConfig();
    EXPECT_FLOAT_EQ(s.SETP, 0.95f);
    EXPECT_EQ(qv::readSetting(k::CNF_REL, k::SETP), "95");
}

// SalvaSelecao on its own is enough for the selected equipment, serial, protocol and speed to
// survive a reload.
TEST_F(ConfigTest, SelectionRoundTrip) {
    qv::ProgramState& s = qv::state();
    s.EquipSel1 = "QV7200R";
    s.SerieSel1 = "12.345/6";
    s.ProtSel = 2;
    s.VelocSel = 6;
    qv::SalvaSelecao();
    s = qv::ProgramState{};
    qv::CarregaConfig();
    EXPECT_EQ(s.EquipSel1, "QV7200R");
    EXPECT_EQ(s.SerieSel1, "12.345/6");
    EXPECT_EQ(s.ProtSel, 2);
    EXPECT_EQ(s.VelocSel, 6);
}

TEST_F(ConfigTest, DatesAreNormalisedAndBadOnesFallBackToTheDefault) {
    // An ISO date is rewritten as dd/MM/yyyy, while text that is not a date gives Data2 its
    // default, today.
    qv::writeSetting(k::FaixaDeDados, k::Data1, "2024-03-05");
    qv::writeSetting(k::FaixaDeDados, k::Data2, "not a date");
    qv::CarregaConfig();
    EXPECT_EQ(qv::state().Data1, "05/03/2024");
    EXPECT_EQ(qv::state().Data2, k::dateText(QDate::currentDate()));
}

TEST_F(ConfigTest, NonNumericStoredValuesLoadAsZero) {
    qv::writeSetting(k::Comunicacao, k::Serial, "x");
    qv::writeSetting(k::Comunicacao, k::Delay485, "x");
    // A language name in place of a number loads as offset 0, replacing the 30000 set before the
    // load.
    qv::writeSetting(k::Selecao, k::Linggem, "espanhol");
    qv::writeSetting(k::CNF_REL, k::SETP, "abc");
    qv::setLanguageOffset(30000);
    qv::CarregaConfig();
    EXPECT_EQ(qv::state().Serial, 0);
    EXPECT_EQ(qv::state().Delay485, 0);
    EXPECT_EQ(qv::languageOffset(), 0);
    EXPECT_FLOAT_EQ(qv::state().SETP, 0.0f);
}

TEST_F(ConfigTest, CompanyRecordStepRunsAfterTheLanguageAndItsFailureIsReported) {
    qv::writeSetting(k::Selecao, k::Linggem, "30000");
    int languageSeen = -1;
    // The callback runs inside CarregaConfig after the language offset has been read, so it sees
    // that value, and it can fill company fields of the state it receives.
    EXPECT_TRUE(qv::CarregaConfig([&](qv::ProgramState& s) {
        languageSeen = qv::languageOffset();
        s.Empresa = "Empresa Teste";
        return true;
    }));
    EXPECT_EQ(languageSeen, 30000);
    EXPECT_EQ(qv::state().Empresa, "Empresa Teste");

    // Serial is set to 9 first, so finding the default 2 afterwards proves a reload from the store
    // took place even though the step failed.
    qv::state().Serial = 9;
    EXPECT_FALSE(qv::CarregaConfig([](qv::ProgramState&) { return false; }));
    EXPECT_EQ(qv::state().Serial, 2); // the settings are loaded all the same
}

} // namespace
