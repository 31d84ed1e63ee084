// ".PRS" parameter files: the bytes written (sections, key order, CRLF,
// Windows-1252), a round trip, a file as the Windows program wrote it, and the
// refusals that keep a file from sending anything outside the parameter map.
#include "programming/ParameterFile.h"

#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace qv::programming;

// Describes the instrument that every validate call in this file checks against. It has the same
// reference as the sample file, protocol 2, twelve saidas, and alarmesP and coletaReg set.
ModelInfo controller() {
    ModelInfo m;
    m.ref = QStringLiteral("QV7450R");
    m.version = QStringLiteral("2.10");
    m.protocol = 2;
    m.saidas = 12;
    m.alarmesP = true;
    m.coletaReg = true;
    return m;
}

// Returns an empty array when the file can't be opened, so a failed save shows up as a mismatch in
// the byte comparison instead of stopping the test here.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT inside this void helper only leaves the helper on a failed open. The calling test
// goes on, and its load or comparison then fails on its own.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class ParameterFileTest : public ::testing::Test {
protected:
    // Parameter 29 holds 25 in half steps, so the text section must write it as 12,5. kSequence
    // and kHarmonic do not go to the spinner section; they come out as SEQ and as the
    // TENSAO/CORRENTE pair.
    ParameterFile sample() const {
        ParameterFile f;
        f.serie = QStringLiteral("074501");
        f.ref = QStringLiteral("QV7450R");
        f.values.version = QStringLiteral("2.10");
        f.values.dataProg = QStringLiteral("03/04/2026 05:06:07");
        f.values.clock = QStringLiteral("03/04/2026 05:06");
        f.values.set(kNominal, 220);
        f.values.set(kCtPrimary, 1200);
        f.values.set(kSetPoint, 92);
        f.values.set(kBankCount, 3);
        f.values.set(29, 25);
        f.values.set(kSequence, 0);
        f.values.set(kHarmonic, 2);
        return f;
    }
    // gtest builds a new fixture for each test, so each test writes into a directory of its own.
    qvtest::TempDir m_dir;
};

// Save is given a .txt name and appends .PRS rather than replacing the extension. Fields never set
// (TPPONT, MODMED, MODO) are written as -1, while CIRC and HORAROP are written as 0. Spinner keys
// follow ascending parameter id. kHarmonic 2 becomes TENSAO=0 and CORRENTE=1, so TENSAO carries
// its low bit and CORRENTE the next.
TEST_F(ParameterFileTest, WritesTheSectionsInOrderWithCrlf) {
    QString saved;
    ASSERT_TRUE(sample().save(m_dir.file(QStringLiteral("prog.txt")), nullptr, &saved));
    EXPECT_TRUE(saved.endsWith(QStringLiteral("prog.txt.PRS")));
    const QByteArray bytes = readAll(saved);
    const QByteArray expected = "[EQUIP]\r\nSERIE=074501\r\nREF=QV7450R\r\nVERSAO=2.10\r\n"
                                "DATAPROG=03/04/2026 05:06:07\r\nCLOCK=03/04/2026 05:06\r\n"
                                "TPPONT=-1\r\nMODMED=-1\r\n"
                                "[FUNC]\r\nMODO=-1\r\n"
                                "[COLCH]\r\nTENSAO=0\r\nCORRENTE=1\r\n"
                                "[REG]\r\nCIRC=0\r\nHORAROP=0\r\n"
                                "[BANCOS]\r\nSEQ=0\r\n"
                                "[ROLL_VAL]\r\nUPD1-0=220\r\nUPD1-1=1200\r\nUPD1-3=92\r\n"
                                "UPD1-16=3\r\nUPD1-29=25\r\n"
                                "[TEXT_VAL]\r\nEDBOX-0=220\r\nEDBOX-1=1200\r\nEDBOX-3=92\r\n"
                                "EDBOX-16=3\r\nEDBOX-29=12,5\r\n";
    // The bytes are compared as std::string so that a mismatch prints both texts in full.
    EXPECT_EQ(bytes.toStdString(), expected.toStdString());
}

TEST_F(ParameterFileTest, RoundTripAndProposedName) {
    // Worked case: the dot in the version becomes an underscore and .PRS is appended, so QV7200R24
    // with 12.345 gives QV7200R2412_345.PRS.
    EXPECT_EQ(proposedFileName(QStringLiteral("QV7200R24"), QStringLiteral("12.345")),
              QStringLiteral("QV7200R2412_345.PRS"));
    const QString path = m_dir.file(QStringLiteral("a.PRS"));
    ASSERT_TRUE(sample().save(path));
    ParameterFile back;
    QString error;
    ASSERT_TRUE(back.load(path, &error)) << qPrintable(error);
    EXPECT_EQ(back.serie, QStringLiteral("074501"));
    EXPECT_EQ(back.ref, QStringLiteral("QV7450R"));
    EXPECT_EQ(back.values.version, QStringLiteral("2.10"));
    // The check boxes' states are always written.
    ParameterSet expected = sample().values;
    expected.set(kCircular, 0);
    expected.set(kSchedule, 0);
    // The whole value map is compared, so the -1 fields must load as no entry at all, and any
    // extra id read back fails the test.
    EXPECT_EQ(back.values.values(), expected.values());
    // An empty string means the file passed. Any other text is the refusal message, as IsRefused
    // relies on.
    EXPECT_TRUE(back.validate(QStringLiteral("QV7450R"), controller()).isEmpty());
}

// A file as the Windows program leaves it: every spinner and box, hidden ones
// and those that hold no parameter included, an accented clock text in
// Windows-1252, a key order of its own.
TEST_F(ParameterFileTest, LoadsAWindowsFile) {
    // The lower-case .prs extension must load too, unlike the .txt name refused in
    // OnlyPrsNamesLoad.
    const QString path = m_dir.file(QStringLiteral("old.prs"));
    QByteArray text = "[EQUIP]\r\nSERIE=074501\r\nREF=QV7450R\r\nVERSAO=\r\n"
                      "DATAPROG=01/01/2020 00:00:00\r\nCLOCK=--/--/---- --:--\r\n"
                      "TPPONT=0\r\nMODMED=0\r\n[FUNC]\r\nMODO=0\r\n[COLCH]\r\nTENSAO=1\r\n"
                      "CORRENTE=0\r\n[REG]\r\nCIRC=0\r\nHORAROP=0\r\n[BANCOS]\r\nSEQ=1\r\n"
                      "[ROLL_VAL]\r\nUPD1-0=254\r\nUPD1-44=0\r\nUPD1-1=5\r\nUPD1-49=0\r\n"
                      "[TEXT_VAL]\r\nEDBOX-0=254\r\nEDBOX-44=\r\nEDBOX-52=12:30\r\n";
    // The clock text now holds a byte that is not valid UTF-8. Only a Windows-1252 reading yields
    // the accented text expected below.
    text.replace("--/--/---- --:--", "Sem rel\xf3gio");
    writeAll(path, text);
    ParameterFile f;
    QString error;
    ASSERT_TRUE(f.load(path, &error)) << qPrintable(error);
    EXPECT_EQ(f.values.clock, QStringLiteral("Sem relógio"));
    EXPECT_EQ(f.values.value(kNominal), 254);
    // The start time comes from the box text EDBOX-52=12:30 as hours times 100 plus minutes, which
    // gives 1230.
    EXPECT_EQ(f.values.value(kStartTime), 1230);
    // TENSAO=1 with CORRENTE=0 gives harmonic value 1, the same bit pairing the writer uses.
    EXPECT_EQ(f.values.value(kHarmonic), 1);
    // Box 44 (native only) stays out of a ModBus check.
    EXPECT_TRUE(f.validate(QStringLiteral("QV7450R"), controller()).isEmpty());
}

// One refusal case: a byte replacement in a freshly saved good file, and a piece of text the
// resulting error must contain.
struct BadFile {
    const char* name;
    const char* from; // replaced in a good file's text
    const char* to;
    const char* reason; // part of the message
};

class BadParameterFileTest : public ParameterFileTest,
                             public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadParameterFileTest, IsRefused) {
    const QString path = m_dir.file(QStringLiteral("bad.PRS"));
    ASSERT_TRUE(sample().save(path));
    QByteArray bytes = readAll(path);
    // Makes a case fail at this point, with a clear cause, if the writer's output no longer holds
    // the text to replace.
    ASSERT_TRUE(bytes.contains(GetParam().from));
    bytes.replace(GetParam().from, GetParam().to);
    writeAll(path, bytes);
    ParameterFile f;
    QString error;
    // The error checked is load's when load refuses and validate's otherwise, so a case passes
    // whichever step catches it.
    if (f.load(path, &error)) {
        error = f.validate(QStringLiteral("QV7450R"), controller());
    }
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().reason))) << qPrintable(error);
}

// 221 lies off the nominal steps, 9000 is above the CT range and 300 is above the bank maximum of
// 251. EDBOX-29=13 disagrees with UPD1-29=25, whose box text is 12,5. The last lambda turns each
// case name into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadParameterFileTest,
    ::testing::Values(BadFile{"VoltageOffTheSteps", "UPD1-0=220", "UPD1-0=221", "nominal_voltage"},
                      BadFile{"CtAboveRange", "UPD1-1=1200", "UPD1-1=9000", "ct_primary"},
                      BadFile{"BankValueAboveRange", "UPD1-29=25", "UPD1-29=300", "bank1_kvar"},
                      BadFile{"UnknownSpinner", "UPD1-3=92", "UPD1-3=92\r\nUPD1-83=1", "UPD1-83"},
                      BadFile{"ListAsSpinner", "UPD1-3=92", "UPD1-3=92\r\nUPD1-104=1", "UPD1-104"},
                      BadFile{"UnknownSection", "[BANCOS]", "[OUTRO]\r\nX=1\r\n[BANCOS]",
                              "[OUTRO] X"},
                      BadFile{"NotANumber", "UPD1-3=92", "UPD1-3=9x", "set_point"},
                      BadFile{"BoxDisagrees", "EDBOX-29=12,5", "EDBOX-29=13", "disagree"},
                      BadFile{"OtherModel", "REF=QV7450R", "REF=QV7200R", "outro modelo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParameterFileTest, OnlyPrsNamesLoad) {
    const QString txt = m_dir.file(QStringLiteral("prog.txt"));
    writeAll(txt, "[EQUIP]\r\nREF=QV7450R\r\n");
    ParameterFile f;
    QString error;
    // The contents are a valid start, so the refusal rests on the .txt name alone.
    EXPECT_FALSE(f.load(txt, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Arquivo inválido."))) << qPrintable(error);
}

} // namespace
