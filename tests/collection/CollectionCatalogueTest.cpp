// What a collection learns from the main database and the probe database
// before it talks to the instrument: the registry row with its catalogue row
// for the protocol, and the probe table for the firmware.
#include "collection/CollectionSession.h"
#include "support/ServerDatabase.h"

#include "core/Paths.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/files/DatabaseFiles.h"
#include "database/files/DbFilesState.h"
#include "database/files/RecordedVersion.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::collection;

// Each test gets a fresh folder holding the main database `TENORIX.MDB` and the probe database
// `Ponteira.MDB`, both built from the schema definitions in the share folder.
class CatalogueCase : public qvtest::BackendTest {
protected:
    void SetUp() override {
        QV_SELECT_BACKEND();
        // The database-file state is global to the process, so it is reset before each test builds
        // its own folder.
        qv::dbfiles::resetDbFilesState();
        const QString dir = m_dir.path() + u'/';
        ASSERT_TRUE(qv::dbfiles::writeRecordedVersion(dir, qv::dbfiles::programVersionText()));
        ASSERT_TRUE(qv::dbfiles::AsseguraBanco(m_main, dir + QStringLiteral("TENORIX.MDB"),
                                               qv::shareFile(QStringLiteral("schema/TENORIX.DEF")),
                                               dir));
        ASSERT_TRUE(qv::dbfiles::AsseguraBanco(m_probes, dir + QStringLiteral("Ponteira.MDB"),
                                               qv::shareFile(QStringLiteral("schema/Ponteira.DEF")),
                                               dir));
    }

    // Registers an instrument whose address (4), medium, IP, port and location are fixed. The
    // first test expects these to come back unchanged from the registry, whatever catalogue row is
    // picked.
    void addEquip(const QString& ref, const QString& serie, const QString& protocol, int taxa) {
        ASSERT_TRUE(m_main->execute(QStringLiteral("INSERT INTO Equip (Ref, Serie, Protocolo, "
                                                   "ender, Meio, Taxa, IP, Porta, Localizacao) "
                                                   "VALUES (?, ?, ?, 4, 'T', ?, '10.0.0.9', "
                                                   "502, 'Painel')"),
                                    {ref, serie, protocol, taxa}));
    }

    qvtest::TempDir m_dir;
    qv::dbfiles::DbHandle m_main;
    qv::dbfiles::DbHandle m_probes;
};

// Each case pairs a registry row (reference, protocol letter, `Taxa`) with the entry values its
// catalogue row must produce.
struct ModelCase {
    const char* ref;
    const char* protocol;
    int taxa;
    int protocolCode;
    bool portable;
    bool hasClock;
    int grandQR;
    int speedCode;
};

using CatalogueTest = qvtest::OnBothBackends<CatalogueCase>;
INSTANTIATE_TEST_SUITE_P(Backends, CatalogueTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(CatalogueTest, TheCatalogueRowIsTheOneOfTheInstrumentsProtocol) {
    // The same reference has one row per protocol, with other capabilities.
    const ModelCase cases[] = {
        {"QV7200R", "S", 0, 1, false, true, 0, 3},   {"QV7200R", "M", 9, 2, false, true, 2000, 9},
        {"QV3300C", "S", 0, 1, true, false, 0, 3},   {"QV3300C", "M", 0, 2, true, true, 2000, 3},
        {"QV7600R", "M", 0, 2, true, true, 2000, 3},
    };
    // The serial counts up from 101 to 105, so the same reference can be registered once per
    // protocol without the rows colliding.
    int serie = 100;
    for (const ModelCase& c : cases) {
        const QString s = QString::number(++serie);
        addEquip(QString::fromLatin1(c.ref), s, QString::fromLatin1(c.protocol), c.taxa);
        InstrumentEntry e;
        QString why;
        ASSERT_TRUE(loadInstrument(*m_main, QString::fromLatin1(c.ref), s, &e, &why))
            << c.ref << c.protocol << qPrintable(why);
        // In these cases protocol letter "S" gives code 1 and "M" gives code 2.
        EXPECT_EQ(e.protocol, c.protocolCode) << c.ref << c.protocol;
        EXPECT_EQ(e.portable, c.portable) << c.ref << c.protocol;
        EXPECT_EQ(e.modbusModel.portable, c.portable) << c.ref << c.protocol;
        EXPECT_EQ(e.hasClock, c.hasClock) << c.ref << c.protocol;
        EXPECT_TRUE(e.storesRecords) << c.ref << c.protocol;
        // Here the ModBus rows give `grandQR` 2000 and the native ones 0. The speed check below
        // shows `Taxa` 9 kept for "QV7200R"/"M", while `Taxa` 0 falls back to speed code 3.
        EXPECT_EQ(e.modbusModel.grandQR, c.grandQR) << c.ref << c.protocol;
        // `Taxa` 0 takes the model's speed.
        EXPECT_EQ(e.speedCode, c.speedCode) << c.ref << c.protocol;
        // Address, medium, IP and port come from the registry row that `addEquip` wrote, not from
        // the catalogue.
        EXPECT_EQ(e.address, 4);
        EXPECT_EQ(e.medium, QStringLiteral("T"));
        EXPECT_EQ(e.ip, QStringLiteral("10.0.0.9"));
        EXPECT_EQ(e.port, 502);
    }
}

// Two refusals: an unregistered serial, whose reason must name the serial, and a registered
// reference with no catalogue row for its protocol, whose reason is text 9996 followed by the
// reference.
TEST_P(CatalogueTest, MissingInstrumentsAndModelsAreRefusedWithAReason) {
    InstrumentEntry e;
    QString why;
    EXPECT_FALSE(
        loadInstrument(*m_main, QStringLiteral("QV7200R"), QStringLiteral("999"), &e, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("999"))) << qPrintable(why);
    // A reference the catalogue does not know for that protocol.
    addEquip(QStringLiteral("QV3500C"), QStringLiteral("7"), QStringLiteral("S"), 0);
    // Cleared so that the second comparison sees only the reason given by the second refusal.
    why.clear();
    EXPECT_FALSE(loadInstrument(*m_main, QStringLiteral("QV3500C"), QStringLiteral("7"), &e, &why));
    EXPECT_EQ(why, qv::Texto(9996) + QStringLiteral("QV3500C")) << "said in the program's language";
}

// The schema ships a probe list for "QV7600R" that firmware "4.00" already reaches; the test then
// adds a newer list and checks which one each firmware gets.
TEST_P(CatalogueTest, TheProbeTableIsTheNewestListTheFirmwareKnows) {
    QList<ProbeEntry> table;
    ASSERT_TRUE(
        loadProbeTable(*m_probes, QStringLiteral("QV7600R"), QStringLiteral("4.00"), &table));
    ASSERT_FALSE(table.isEmpty());
    // Probe name in 9, current right-aligned in 5, "A".
    EXPECT_EQ(table.first().caption.size(), 15);
    EXPECT_TRUE(table.first().caption.endsWith(u'A'));
    // Kept so that firmware below the new list can be checked to get the whole shipped list back,
    // unchanged.
    const qsizetype shipped = table.size();

    // A later list, for newer firmware only.
    ASSERT_TRUE(m_probes->execute(QStringLiteral("INSERT INTO Ponteiras (Ref, Versao, Ponteira, "
                                                 "Corrente, multi) VALUES ('QV7600R', '5.00', "
                                                 "'QV5009G', 3000, 3000)")));
    ASSERT_TRUE(
        loadProbeTable(*m_probes, QStringLiteral("QV7600R"), QStringLiteral("5.10"), &table));
    // Firmware "5.10" gets only the one-probe "5.00" list and not the older rows merged in, so
    // only the newest list whose version the firmware reaches is used.
    ASSERT_EQ(table.size(), 1);
    // "QV5009G" is padded to 9 characters with two spaces, then "3000" right-aligned in 5 adds one
    // more space, then "A": 9 + 5 + 1 = 15 characters.
    EXPECT_EQ(table.first().caption, QStringLiteral("QV5009G   3000A"));
    EXPECT_EQ(table.first().multi, 3000);
    // "4.99" is below "5.00", so the shipped list comes back with its original size.
    ASSERT_TRUE(
        loadProbeTable(*m_probes, QStringLiteral("QV7600R"), QStringLiteral("4.99"), &table));
    EXPECT_EQ(table.size(), shipped);
    // Firmware older than every list: no table.
    ASSERT_TRUE(
        loadProbeTable(*m_probes, QStringLiteral("QV7600R"), QStringLiteral("0.90"), &table));
    // The call still succeeds, and the table from the previous call is replaced by an empty one,
    // not kept.
    EXPECT_TRUE(table.isEmpty());
}

} // namespace
