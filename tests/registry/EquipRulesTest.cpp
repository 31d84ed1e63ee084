/*
 * Unit tests for the registry's equipment rules. ValidaEquip returns the message of the first
 * failing check and the control to focus. HabilitaCampos derives which fields are enabled from a
 * record and a catalogue lookup, and may overwrite the record's speed. Small mappings convert
 * speed codes, media options and model patterns. Validation cases are table-driven, with one named
 * test per row.
 */
#include "core/Texts.h"
#include "registry/EquipRules.h"

#include <gtest/gtest.h>

#include <map>

using namespace qv::registry;

namespace {

struct ValidationCase {
    const char* name;
    const char* protocolo;
    const char* meio;
    int ender;
    const char* ip;
    int porta;
    const char* localizacao;
    int messageId; // 0: accepted; -1: the address message
    // The control ValidaEquip should report for focus; 0 when the record is accepted.
    int ctrl;
};

class Validation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(Validation, FirstFailureWithItsFocus) {
    const ValidationCase& c = GetParam();
    // Ref and Serie are fixed valid values, so each case can fail only on the fields it sets.
    EquipDados d;
    d.Ref = QStringLiteral("QV7200R");
    d.Serie = QStringLiteral("1");
    d.Protocolo = QString::fromLatin1(c.protocolo);
    d.Meio = QString::fromLatin1(c.meio);
    d.ender = c.ender;
    d.IP = QString::fromLatin1(c.ip);
    d.Porta = c.porta;
    d.Localizacao = QString::fromUtf8(c.localizacao);
    // ctrl starts at -1, so a case expecting 0 proves ValidaEquip wrote it.
    int ctrl = -1;
    const QString msg = ValidaEquip(d, &ctrl);
    if (c.messageId == 0) {
        EXPECT_EQ(msg, QString());
    } else if (c.messageId < 0) {
        EXPECT_EQ(msg, QStringLiteral("ENDEREÇO inválido (1 a 247)."));
    } else {
        EXPECT_EQ(msg, qv::Texto(c.messageId));
    }
    EXPECT_EQ(ctrl, c.ctrl);
}

// Boundaries shown by the table: ModBus addresses 1 to 247 pass; ports 500 to 600 pass on medium
// T. On medium M, 3499 fails and 3500 passes; on medium G, 4500 passes and 4501 fails. Serial
// ignores the port, and the native protocol skips the medium checks and allows address 0.
// Descriptions refuse | and ' but take a double quote. The address is checked before the
// description.
const ValidationCase kValidation[] = {
    {"modbus_address_0", "M", "S", 0, "", 0, "", -1, InEnder},
    {"modbus_address_248", "M", "S", 248, "", 0, "", -1, InEnder},
    {"modbus_address_1", "M", "S", 1, "", 0, "", 0, 0},
    {"modbus_address_247", "M", "S", 247, "", 0, "", 0, 0},
    {"native_address_0_free", "S", "S", 0, "", 0, "", 0, 0},
    {"server_ip_2_chars", "M", "T", 1, "1.", 502, "", 9788, InIP},
    {"server_ip_blank", "M", "T", 1, "  ", 502, "", 9788, InIP},
    {"server_port_499", "M", "T", 1, "10.0.0.1", 499, "", 9850, InPorta},
    {"server_port_601", "M", "T", 1, "10.0.0.1", 601, "", 9850, InPorta},
    {"server_port_500", "M", "T", 1, "10.0.0.1", 500, "", 0, 0},
    {"server_port_600", "M", "T", 1, "10.0.0.1", 600, "", 0, 0},
    {"client_port_3499", "M", "M", 1, "", 3499, "", 9850, InPorta},
    {"client_port_3500", "M", "M", 1, "", 3500, "", 0, 0},
    {"gprs_port_4500", "M", "G", 1, "", 4500, "", 0, 0},
    {"gprs_port_4501", "M", "G", 1, "", 4501, "", 9850, InPorta},
    {"serial_ignores_port", "M", "S", 1, "", 1, "", 0, 0},
    {"native_ignores_medium_checks", "S", "T", 0, "", 1, "", 0, 0},
    {"description_pipe", "S", "S", 0, "", 0, "a|b", 9853, InLocalizacao},
    {"description_quote", "S", "S", 0, "", 0, "O'Neil", 9853, InLocalizacao},
    {"description_double_quote_ok", "S", "S", 0, "", 0, "sala \"2\"", 0, 0},
    {"address_checked_before_description", "M", "S", 0, "", 0, "a|b", -1, InEnder},
};

// Each row's name becomes its test name, so a failure points at the row.
INSTANTIATE_TEST_SUITE_P(Equip, Validation, ::testing::ValuesIn(kValidation),
                         [](const auto& info) { return std::string(info.param.name); });

// Only Ref is set, yet the path separator is what gets reported, with focus on the reference
// control.
TEST(EquipRules, ReferenceWithPathSeparatorRefused) {
    EquipDados d;
    d.Ref = QStringLiteral("../QV");
    int ctrl = -1;
    EXPECT_EQ(ValidaEquip(d, &ctrl), qv::Texto(9993));
    EXPECT_EQ(ctrl, InRef);
}

// The list holds 10 captions. Position 0 (2.400 bps) is code 1 and position 9 (1.200 bps) is code
// 10. No selection (-1) maps to code 0, and code 0 maps back to -1.
TEST(EquipRules, SpeedTableCodes) {
    const QStringList c = speedCaptions();
    ASSERT_EQ(c.size(), 10);
    EXPECT_EQ(c.at(0), QStringLiteral("    2.400 bps"));
    EXPECT_EQ(c.at(9), QStringLiteral("    1.200 bps"));
    EXPECT_EQ(taxaFromPosition(9), 10); // 1200 bps is code 10, not 0
    EXPECT_EQ(taxaFromPosition(0), 1);
    EXPECT_EQ(taxaFromPosition(-1), 0);
    EXPECT_EQ(positionFromTaxa(10), 9);
    EXPECT_EQ(positionFromTaxa(0), -1);
}

TEST(EquipRules, MediumMapping) {
    EXPECT_EQ(meioFromOption(OptGprs), QStringLiteral("G"));
    EXPECT_EQ(meioFromOption(OptCliente), QStringLiteral("M"));
    EXPECT_EQ(optionFromMeio(QStringLiteral("T")), OptServidor);
    EXPECT_EQ(optionFromMeio(QString()), OptCliente); // anything else
    EXPECT_TRUE(matchesModel(QStringLiteral("QV2050T"), QStringLiteral("QV20??T")));
    EXPECT_FALSE(matchesModel(QStringLiteral("QV2050R"), QStringLiteral("QV20??T")));
    EXPECT_FALSE(matchesModel(QStringLiteral("QV20"), QStringLiteral("QV20??T")));
}

// A catalogue of (reference, ModBus?) -> speed.
CatalogueLookup catalogue() {
    static const std::map<std::pair<QString, bool>, int> rows = {
        {{QStringLiteral("QV7200R"), false}, 3},
        {{QStringLiteral("QV7200R"), true}, 3},
        {{QStringLiteral("QV2050T"), true}, 4},
        {{QStringLiteral("QV2050T"), false}, 4},
    };
    return [](const QString& ref, bool modbus) -> std::optional<int> {
        const auto it = rows.find({ref, modbus});
        if (it == rows.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

// The catalogue's speed 3 replaces the typed 9 and the speed field is locked. The native protocol
// leaves address, IP, port and other media disabled.
TEST(EquipRules, FixedSpeedModelOnSerial) {
    EquipDados d;
    d.Ref = QStringLiteral("QV7200R");
    d.Protocolo = QStringLiteral("S");
    d.Meio = QStringLiteral("S");
    d.Taxa = 9;
    const EstadoCampos e = HabilitaCampos(d, catalogue());
    EXPECT_FALSE(e.taxa);
    EXPECT_EQ(e.taxaModelo, 3);
    EXPECT_EQ(d.Taxa, 3);
    EXPECT_TRUE(e.optTenorix);
    EXPECT_TRUE(e.optModBus);
    EXPECT_EQ(e.protocolo, QStringLiteral("S"));
    EXPECT_FALSE(e.outrosMeios); // native: serial only
    EXPECT_FALSE(e.ender);
    EXPECT_FALSE(e.ip);
    EXPECT_FALSE(e.porta);
}

// Here the typed speed 9 is kept and stays editable, and the ModBus protocol enables the address
// and the other media.
TEST(EquipRules, SelectableSpeedModelOnSerial) {
    EquipDados d;
    d.Ref = QStringLiteral("QV2050T");
    d.Protocolo = QStringLiteral("M");
    d.Meio = QStringLiteral("S");
    d.Taxa = 9;
    const EstadoCampos e = HabilitaCampos(d, catalogue());
    EXPECT_TRUE(e.taxa);
    EXPECT_EQ(d.Taxa, 9);
    EXPECT_TRUE(e.outrosMeios);
    EXPECT_TRUE(e.ender);
}

// IP is enabled only on T; the port on T, G and M. The address stays enabled for ModBus on every
// medium.
TEST(EquipRules, MediaEnableIpAndPort) {
    struct Row {
        const char* meio;
        bool ip, porta;
    };
    for (const Row r : {Row{"S", false, false}, Row{"T", true, true}, Row{"G", false, true},
                        Row{"M", false, true}}) {
        EquipDados d;
        d.Ref = QStringLiteral("QV7200R");
        d.Protocolo = QStringLiteral("M");
        d.Meio = QString::fromLatin1(r.meio);
        const EstadoCampos e = HabilitaCampos(d, catalogue());
        EXPECT_EQ(e.ip, r.ip) << r.meio;
        EXPECT_EQ(e.porta, r.porta) << r.meio;
        EXPECT_TRUE(e.ender) << r.meio;
    }
}

// With no catalogue entry, the protocol is cleared and every protocol, connection and speed
// control is disabled.
TEST(EquipRules, UnknownModelClearsProtocolAndDisablesConnection) {
    EquipDados d;
    d.Ref = QStringLiteral("XYZ");
    d.Protocolo = QStringLiteral("M");
    d.Meio = QStringLiteral("T");
    const EstadoCampos e = HabilitaCampos(d, catalogue());
    EXPECT_EQ(e.protocolo, QString());
    EXPECT_FALSE(e.optTenorix);
    EXPECT_FALSE(e.optModBus);
    EXPECT_FALSE(e.ender);
    EXPECT_FALSE(e.ip);
    EXPECT_FALSE(e.porta);
    EXPECT_FALSE(e.taxa);
}

} // namespace
