/*
 * Exercises the settings layer, which reads a section and key from an INI file chosen by an
 * override or by an environment variable, or else from the native per-user store. When a key is
 * absent, the read gives a fixed default for that key. The stored values go through lenient
 * text-to-number, flag and date conversions, which are also tested here. SettingsStore tests run
 * on SettingsFixture, which points the store at a file of its own; plain TEST cases need no store.
 * Accented section names, values with separators and quotes, and the override order are each
 * checked by writing and reading back.
 */
#include "support/SettingsFixture.h"

#include "core/CodificaSenha.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>

namespace k = qv::setting;
using qvtest::SettingsFixture;

namespace {

class SettingsStore : public SettingsFixture {};

// Nothing has been written, so every read falls to the built-in default for that section and key.
// A few keys are built by windowSection and searchKey rather than being fixed constants.
TEST_F(SettingsStore, EmptyStoreGivesEveryFixedDefault) {
    struct Case {
        QString section, key, expected;
    };
    const Case cases[] = {
        {k::Selecao, k::Path, "#"},
        {k::Selecao, k::Linggem, "0"},
        {k::Selecao, k::AutoEquip, ""},
        {k::Comunicacao, k::Serial, "2"},
        {k::Comunicacao, k::Fluxo, "0"},
        {k::Comunicacao, k::Colauto, "0"},
        {k::Comunicacao, k::gprs, "0"},
        {k::Comunicacao, k::Delay485, "50"},
        {k::FaixaDeDados, k::Hora1, "00:00:00"},
        {k::FaixaDeDados, k::Hora2, "23:59:59"},
        {k::FaixaDeDados, k::Equip, ""},
        {k::FaixaDeDados, k::NPER, "0"},
        {k::FaixaDeDados, k::OP_TC, "0"},
        {k::FaixaDeDados, k::Cliente, "000"},
        {k::FaixaDeDados, k::Fatura, "0,00"},
        {k::CNF_REL, k::SETP, "95"},
        {k::CNF_REL, k::AdicKVAr, "0.0"},
        {k::CNF_REL, "PT1", "18:00:00"},
        {k::CNF_REL, "PT4", "18:00:00"},
        {k::CNF_REL, "PT5", ""},
        {k::CNF_REL, k::CHINIT, "3"},
        {k::CNF_REL, k::TAMFONTE, "2"},
        {k::Select, k::EquipSel1, ""},
        {k::Select, k::ProtSel, "0"},
        {k::Select, k::VelocSel, "0"},
        {k::Window, k::BarraFer, "1"},
        {k::Window, k::BarraPos, "1"},
        {k::windowSection("frmConMed"), k::Browse, "-1"},
        {k::Pesquisa, k::searchKey("frmEquip"), "000"},
        {k::GATEWAY, k::IP, "10.0.0.200"},
        {k::GATEWAY, "PORTA", "502"},
        {k::ArqWiz, k::Drive, "A:"},
        {k::ArqWiz, k::Len, "0"},
        {k::ArqWiz, k::Pasta, "A:\\"},
        {k::ArqWiz, k::ender, k::SupportAddress},
        {k::BACKUP, k::Pasta, "A:\\"},
        {k::BACKUP, k::Config, "1"},
    };
    for (const Case& c : cases) {
        // The streamed section and key name the failing case in the test output.
        EXPECT_EQ(qv::readSetting(c.section, c.key), c.expected)
            << qPrintable(c.section) << "/" << qPrintable(c.key);
    }
    // The password default is the encoding of an empty password, not an empty text.
    EXPECT_EQ(qv::readSetting(k::User, k::PSW), qv::CodificaSenha(QString()));
    // Date defaults are computed at read time, in dateText form: Data1 and DataMOV a week before
    // today, Data2 today.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(qv::readSetting(k::FaixaDeDados, k::Data1), k::dateText(today.addDays(-7)));
    EXPECT_EQ(qv::readSetting(k::FaixaDeDados, k::DataMOV), k::dateText(today.addDays(-7)));
    EXPECT_EQ(qv::readSetting(k::FaixaDeDados, k::Data2), k::dateText(today));
}

TEST_F(SettingsStore, WrittenValuesComeBackVerbatimUnderAccentedSections) {
    // The value mixes characters an INI writer might quote or escape (comma, semicolon, equals,
    // quotes, slash, backslash) with non-ASCII letters, and it must come back unchanged.
    const QString tricky = QStringLiteral("a,b; c=d \"quoted\" Ção/x\\y");
    qv::writeSetting(k::Comunicacao, k::Serial, "7");
    qv::writeSetting(k::FaixaDeDados, k::Fatura, "1.234,56");
    qv::writeSetting(k::Selecao, k::AutoEquip, tricky);
    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::Serial), "7");
    EXPECT_EQ(qv::readSetting(k::FaixaDeDados, k::Fatura), "1.234,56");
    EXPECT_EQ(qv::readSetting(k::Selecao, k::AutoEquip), tricky);
    // "Comunicação" and "Comunicacao" are different sections.
    EXPECT_EQ(qv::readSetting("Comunicacao", k::Serial, "none"), "none");

    // The value reached the file named by the override, not the user's store.
    QSettings direct(qv::settingsFile(), QSettings::IniFormat);
    // A second QSettings on the override file confirms the value is stored under section/key with
    // the accented section name kept as written.
    EXPECT_EQ(direct.value(k::Comunicacao + "/" + k::Serial).toString(), "7");
}

// Once removed, the key is absent again and the read falls back to the default "#" rather than an
// empty text.
TEST_F(SettingsStore, RemoveBringsBackTheDefault) {
    qv::writeSetting(k::Selecao, k::Path, "/data/");
    EXPECT_TRUE(qv::hasSetting(k::Selecao, k::Path));
    qv::removeSetting(k::Selecao, k::Path);
    EXPECT_FALSE(qv::hasSetting(k::Selecao, k::Path));
    EXPECT_EQ(qv::readSetting(k::Selecao, k::Path), "#");
}

// Switching the override file swaps the whole store. The second file holds nothing, so the default
// shows; switching back finds the value written to the first.
TEST_F(SettingsStore, OverrideFilesAreIndependent) {
    qv::writeSetting(k::Selecao, k::Path, "/first/");
    const QString first = qv::settingsFile();
    qv::setSettingsFile(file("other.ini"));
    EXPECT_EQ(qv::readSetting(k::Selecao, k::Path), "#");
    qv::setSettingsFile(first);
    EXPECT_EQ(qv::readSetting(k::Selecao, k::Path), "/first/");
}

// Only a whole decimal number, with an optional sign and surrounding blanks, converts; anything
// else gives 0. Fractions round half to even and accept a comma, so "2,7" gives 3. A value out of
// range gives 0 rather than being clamped: "32768" fits 32 bits but not 16.
TEST(TolerantIntegers, SixteenAndThirtyTwoBitReads) {
    struct Case {
        const char* text;
        int int16;
        qint32 int32;
    };
    const Case cases[] = {
        {"2", 2, 2},
        {"  50 ", 50, 50},
        {"-3", -3, -3},
        {"+4", 4, 4},
        {"0", 0, 0},
        {"", 0, 0},
        {"x", 0, 0},
        {"12abc", 0, 0},
        {"1 2", 0, 0},
        {"--1", 0, 0},
        {"1e3", 0, 0},
        {"0x10", 0, 0},
        {".", 0, 0},
        {"2.5", 2, 2}, // half to even
        {"3.5", 4, 4}, // half to even
        {"2,7", 3, 3}, // comma as decimal separator
        {"32767", 32767, 32767},
        {"-32768", -32768, -32768},
        {"32768", 0, 32768}, // beyond 16 bits
        {"30000", 30000, 30000},
        {"2147483647", 0, 2147483647},
        {"2147483648", 0, 0},
        {"99999999999999999999", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::toInt16Tolerant(c.text), c.int16) << "text \"" << c.text << "\"";
        EXPECT_EQ(qv::toInt32Tolerant(c.text), c.int32) << "text \"" << c.text << "\"";
    }
}

// readSettingInt converts through the tolerant rules, so a stored "x" reads as 0 even though the
// default is a number. A missing key with an empty default also reads as 0.
TEST_F(SettingsStore, NonNumericIntegerKeysReadAsZero) {
    qv::writeSetting(k::Comunicacao, k::Serial, "x");
    qv::writeSetting(k::Comunicacao, k::Delay485, "x");
    EXPECT_EQ(qv::readSettingInt(k::Comunicacao, k::Serial, "2"), 0);
    EXPECT_EQ(qv::readSettingInt(k::Comunicacao, k::Delay485, "50"), 0);
    EXPECT_EQ(qv::readSettingInt(k::Selecao, k::autoEquipKey(1), ""), 0); // missing, "" default
}

// Only the exact text "1" counts as true; "01", " 1", "-1" and "true" are all false. Writing a
// flag stores "1" or "0".
TEST_F(SettingsStore, FlagsAreTrueOnlyForExactlyOne) {
    struct Case {
        const char* stored;
        bool expected;
    };
    const Case cases[] = {{"1", true},   {"0", false},  {"", false},    {"-1", false},
                          {"01", false}, {" 1", false}, {"true", false}};
    for (const Case& c : cases) {
        qv::writeSetting(k::Comunicacao, k::Fluxo, c.stored);
        EXPECT_EQ(qv::readSettingFlag(k::Comunicacao, k::Fluxo, "0"), c.expected) << c.stored;
    }
    qv::writeSettingFlag(k::Comunicacao, k::gprs, true);
    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::gprs), "1");
    qv::writeSettingFlag(k::Comunicacao, k::gprs, false);
    EXPECT_EQ(qv::readSetting(k::Comunicacao, k::gprs), "0");
}

// singleText writes values without trailing zeros, e.g. 12.5f as "12.5" and 0.0f as "0", and
// toSingleTolerant reads each back. A comma also works as the decimal point, and non-numbers give
// 0.
TEST(SingleValues, TextAndBack) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0"}, {0.95f, "0.95"}, {12.5f, "12.5"}, {-3.25f, "-3.25"}, {1234567.0f, "1234567"}};
    for (const Case& c : cases) {
        EXPECT_EQ(qv::singleText(c.value), c.text);
        EXPECT_FLOAT_EQ(qv::toSingleTolerant(c.text), c.value);
    }
    EXPECT_FLOAT_EQ(qv::toSingleTolerant("0,5"), 0.5f);
    EXPECT_FLOAT_EQ(qv::toSingleTolerant("abc"), 0.0f);
    // Values written without an exponent read back.
    EXPECT_FLOAT_EQ(qv::toSingleTolerant(qv::singleText(1.0e9f)), 1.0e9f);
}

// Day comes before month, with or without leading zeros, or the date is in ISO form. Two-digit
// years are placed by century, 24 in 2024 and 31 in 1931. Impossible dates and other text give a
// null QDate.
TEST(DateTexts, ParseTheFormsTheStoreHolds) {
    struct Case {
        const char* text;
        QDate expected;
    };
    const Case cases[] = {
        {"05/03/2024", QDate(2024, 3, 5)},
        {"5/3/2024", QDate(2024, 3, 5)},
        {"2024-03-05", QDate(2024, 3, 5)},
        {"05/03/24", QDate(2024, 3, 5)},
        {"05/03/31", QDate(1931, 3, 5)},
        {"31/02/2024", QDate()},
        {"garbage", QDate()},
        {"", QDate()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::setting::parseDateText(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(qv::setting::dateText(QDate(2024, 3, 5)), "05/03/2024");
}

// With no override set, QV_SETTINGS_FILE names the file. The variable is restored before the
// checks, after the write has already gone to the file it named.
TEST(SettingsFile, EnvironmentVariableRedirectsWhenNoFileIsSet) {
    qvtest::TempDir dir;
    const QString path = dir.file("env.ini");
    const QByteArray before = qgetenv("QV_SETTINGS_FILE");
    qputenv("QV_SETTINGS_FILE", path.toUtf8());
    qv::setSettingsFile(QString());
    EXPECT_EQ(qv::settingsFile(), path);
    qv::writeSetting(k::Selecao, k::Path, "/env/");
    qputenv("QV_SETTINGS_FILE", before);
    EXPECT_TRUE(QFile::exists(path));
    QSettings direct(path, QSettings::IniFormat);
    EXPECT_EQ(direct.value(k::Selecao + "/" + k::Path).toString(), "/env/");
}

} // namespace

namespace {

// With both the variable and the override cleared, writes go to the native per-user store whose
// organization and application are QVPROG.
TEST(NativeStore, IsTheQvprogApplicationStore) {
    const QByteArray before = qgetenv("QV_SETTINGS_FILE");
    qunsetenv("QV_SETTINGS_FILE");
    qv::setSettingsFile(QString());
    QSettings native(QSettings::NativeFormat, QSettings::UserScope, "QVPROG", "QVPROG");
    // Only in the test location of the standard paths, never the user's own.
    if (!native.fileName().contains(".qttest")) {
        GTEST_SKIP() << "native store is not in the test location: "
                     << qPrintable(native.fileName());
    }
    // A time-based value differs from any earlier run's, so a leftover value cannot pass the
    // check.
    const QString value = QString::number(QDateTime::currentMSecsSinceEpoch());
    qv::writeSetting(k::Selecao, k::AutoEquip, value);
    // sync lets this QSettings pick up what writeSetting stored through its own object.
    native.sync();
    EXPECT_EQ(native.value(k::Selecao + "/" + k::AutoEquip).toString(), value);
    // The key is removed and the variable restored afterwards.
    qv::removeSetting(k::Selecao, k::AutoEquip);
    qputenv("QV_SETTINGS_FILE", before);
}

} // namespace
