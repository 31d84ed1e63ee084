// Waveform snapshots and the instrument's logs, read by the polling cycle
// from the real qvsim. The simulator synthesises each waveform from the
// fundamental and the harmonic content it was configured with, so the
// expected percentages are the configured ones; the log texts are the codes
// and counters configured.
#include "online/Waveforms.h"
#include "comm/CommFixture.h"
#include "core/Paths.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/files/InstallRows.h"
#include "database/schema/SchemaFiles.h"
#include "online/OnlineCycle.h"
#include "online/OnlineLogs.h"
#include "sim/SimProcess.h"
#include "support/TempDir.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace qv::online;
using qvtest::SimProcess;

// --- pure rules ---

TEST(WaveformRules, NativeSampleFilter) {
    // Each case pairs the raw items of a native answer with the samples expected back. Items wrap
    // as 16-bit values, so 65535 gives -1 and 64936 gives -600. A value past 600 in size, such as
    // 700, -700 or -32768, repeats the sample before it. A zero repeats the previous sample after
    // 120 or -51, but stays zero after 30.
    const struct {
        std::vector<const char*> items;
        std::vector<double> samples;
    } cases[] = {
        {{"65535", "1", "32768"}, {-1, 1, 1}}, // 32768 is -32768, beyond -600
        {{"120", "0", "5"}, {120, 120, 5}},    // a zero after 120 keeps 120
        {{"30", "0"}, {30, 0}},                // after 30 it stays 0
        {{"100", "700", "-700", "64936"}, {100, 100, 100, -600}},
        {{"-51", "0"}, {-51, -51}},
    };
    for (const auto& c : cases) {
        QStringList items;
        for (const char* i : c.items) {
            items << QLatin1String(i);
        }
        // The samples are read from item 0, asking for as many points as there are items, so each
        // expected vector has one sample per item.
        const QList<double> got = Waveforms::filterNative(items, 0, static_cast<int>(items.size()));
        // Copying into a std::vector lets gtest print both sides on a mismatch, and the first item
        // names the failing case.
        EXPECT_EQ(std::vector<double>(got.begin(), got.end()), c.samples) << c.items.front();
    }
}

// On protocol 1, the configured 500 and 900 points both come out at 168. On protocol 2, a current
// count of 120 comes out at 64, the voltage count.
TEST(WaveformRules, PointCountsNeverOverrunTheBuffer) {
    Waveforms::Source s;
    s.protocol = 1;
    s.voltagePoints = 500;
    s.currentPoints = 900;
    EXPECT_EQ(Waveforms::voltageCount(s), 168);
    EXPECT_EQ(Waveforms::currentCount(s), 168) << "the current charts draw from the same buffer";
    s.protocol = 2;
    s.voltagePoints = 64;
    s.currentPoints = 120;
    EXPECT_EQ(Waveforms::currentCount(s), 64);
    // Fewer items than points: the buffer is filled, never read beyond.
    const QList<double> got = Waveforms::filterNative({QStringLiteral("5")}, 0, 3);
    // A single item asked for three points still yields three samples, so a caller can index the
    // whole buffer.
    EXPECT_EQ(got.size(), 3);
}

// Each reference is paired with the file name cleanFileName should give. Slashes, backslashes,
// colons, stars and a newline each become "_", and dots between them stay. A name that is empty or
// only ".." becomes "_".
TEST(WaveformRules, CleanedReferenceStaysInItsFolder) {
    const struct {
        const char* ref;
        const char* name;
    } cases[] = {
        {"QV7450R", "QV7450R"},
        {"KPX720 30", "KPX720 30"},
        {"../../etc/x", ".._.._etc_x"},
        {"..", "_"},
        {"a\\b:c*d", "a_b_c_d"},
        {"", "_"},
        {"/abs", "_abs"},
        {"x\ny", "x_y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanFileName(QString::fromLatin1(c.ref)).toStdString(), c.name) << c.ref;
        // No slash is left in any result, so joining the name to a folder adds no further path
        // level.
        EXPECT_FALSE(cleanFileName(QString::fromLatin1(c.ref)).contains(u'/')) << c.ref;
    }
}

// Native codes are comma-separated text. "0024" comes back as "24", the non-numeric "x" and the
// empty field before the line end are dropped, and a bare line end gives no codes.
TEST(LogRules, OccurrenceCodesOfBothProtocols) {
    EXPECT_EQ(OnlineLogs::parseNative("05,17,0024,x,\r\n"),
              (QStringList{QStringLiteral("05"), QStringLiteral("17"), QStringLiteral("24")}));
    EXPECT_TRUE(OnlineLogs::parseNative("\r\n").isEmpty());
    // Low bytes; 255 ends the list whatever the count said; 100 keeps "10".
    const QByteArray regs = QByteArray::fromHex("0007"
                                                "0118"
                                                "00ff"
                                                "0005");
    // Each register is a big-endian word: 0x0118 keeps its low byte 0x18, which is 24. The word
    // 0x00ff stops the list, so the trailing 0x0005 never appears.
    EXPECT_EQ(OnlineLogs::parseModbus(regs),
              (QStringList{QStringLiteral("07"), QStringLiteral("24")}));
    EXPECT_EQ(OnlineLogs::parseModbus(QByteArray::fromHex("0064")),
              QStringList{QStringLiteral("10")});
}

// The PFA answer is read by fixed positions, each word a five-digit field and a comma. Bank 1's
// on-time words open the answer. The 132 filler bytes put its count words at byte 144. An answer
// of 287 bytes is accepted, and a five-byte one is rejected.
TEST(LogRules, PfaWordsMakeOneValueHighWordFirst) {
    // Bank 1: on-time 1 x 65536 + 3464 = 69000 s, count 0 x 65536 + 42.
    QByteArray answer = "00001,03464,";
    answer += QByteArray(12 * 11, '0');
    answer += "00000,00042,";
    answer += QByteArray(287 - answer.size(), '0');
    qint64 seconds = 0;
    qint64 count = 0;
    ASSERT_TRUE(OnlineLogs::parsePfa(answer, 0, &seconds, &count));
    EXPECT_EQ(seconds, 69000);
    EXPECT_EQ(count, 42);
    // With too short an answer parsePfa returns false, and the outputs are not checked afterwards.
    EXPECT_FALSE(OnlineLogs::parsePfa("short", 0, &seconds, &count));
}

// --- against the simulator ---

const char kConfig[] = R"(
[link bus]
type = pty
protocol = native
speed = 9
anyspeed = 1

[link mb]
type = pty
protocol = modbus
speed = 9
anyspeed = 1

[c72]
link = bus
ref = QV7200R
firmware = 3.10
serial = 007201
live = pinned
wave.v = 3:10,5:5
wave.i = none
occurrencelog = 5,17,24

[a31]
link = bus
ref = QV3100C
firmware = 4.00
serial = 003101
live = pinned
outputs = 3
wave.v = 3:10,5:5
wave.i = none
switchings = 120,45,3
bankhours = 800,310,12

[m74]
link = mb
ref = QV7450R
firmware = 2.10
serial = 074501
address = 7
live = pinned
ct = 100
wave.v = 3:10,5:5
wave.i = none
occurrencelog = 1,2,17
switchings = 7,8
bankhours = 70,80
outputs = 2

[m120]
link = mb
ref = QV7450R
firmware = 2.20
serial = 074502
address = 8
live = pinned
ct = 100
wave.v = 3:10,5:5
wave.i = none
)";

// Each test gets its own simulator, started on kConfig in a fresh temporary folder after
// CommFixture's own SetUp has run.
class SnapshotTest : public qvtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        ASSERT_TRUE(m_sim.start(m_simDir.path(), QString::fromLatin1(kConfig)))
            << qPrintable(m_sim.errors());
    }

    // Builds the record a cycle is opened with. Medium "S" and speed code 9 match the links' speed
    // = 9. Voltage and current share one point count, and the waveform flags are set only for
    // protocol 2, the ModBus cases.
    static OnlineInstrument instrument(const char* ref, const char* serie, int protocol,
                                       int address, bool threePhase, int points, int saidas) {
        OnlineInstrument in;
        in.ref = QLatin1String(ref);
        in.serie = QLatin1String(serie);
        in.protocol = protocol;
        in.address = address;
        in.medium = QStringLiteral("S");
        in.speedCode = 9;
        in.flags.threePhase = threePhase;
        in.flags.saidas = saidas;
        in.voltagePoints = in.currentPoints = points;
        in.voltageWaves = in.currentWaves = protocol == 2;
        return in;
    }

    // The serial device is global comm state, so it must point at the link's pseudo-terminal
    // before the cycle is built. A failed select is recorded, but the cycle is still returned so
    // the caller's checks report the rest.
    std::unique_ptr<OnlineCycle> open(const OnlineInstrument& in, const char* link) {
        qv::commState().serialDevice = m_sim.location(QLatin1String(link));
        auto cycle = std::make_unique<OnlineCycle>(in, &m_panels);
        QString message;
        EXPECT_TRUE(cycle->select(&message)) << qPrintable(message);
        return cycle;
    }

    qvtest::TempDir m_simDir;
    SimProcess m_sim;
    qvtest::RecordingPanels m_panels;
};

// 10 % third and 5 % fifth are reported within 0.1 points, a pure sine
// below 0.1 % in every order, on both protocols and every sampling.
TEST_F(SnapshotTest, HarmonicContentOfSynthesisedWaves) {
    // points is the count the cycle settles on, not the one asked for. The native instruments,
    // asked for 1, give 168. m120 (firmware 2.20), asked for 64, gives 120.
    const struct {
        OnlineInstrument in;
        const char* link;
        int points;
        std::vector<int> channels; // voltage channels analysed
    } cases[] = {
        {instrument("QV7200R", "007201", 1, 0, true, 1, 12), "bus", 168, {0, 1, 2}},
        {instrument("QV3100C", "003101", 1, 0, false, 1, 12), "bus", 168, {0}},
        {instrument("QV7450R", "074501", 2, 7, true, 64, 12), "mb", 64, {0, 1, 2}},
        {instrument("QV7450R", "074502", 2, 8, true, 64, 12), "mb", 120, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.serie.toStdString());
        auto cycle = open(c.in, c.link);
        const CycleResult r = cycle->runCycle(); // the first cycle takes a snapshot
        ASSERT_TRUE(r.wavesRead);
        EXPECT_EQ(cycle->waveSource().voltagePoints, c.points);
        const Waveforms& w = cycle->waves();
        for (const int v : c.channels) {
            ASSERT_TRUE(w.drawn()[static_cast<std::size_t>(v)]) << v;
            EXPECT_EQ(w.samples()[static_cast<std::size_t>(v)].size(), c.points);
            // As the checks read them, slot 0 is total distortion, slot 1 the fundamental at 100
            // %, and slot k the odd order 2k - 1, so slot 2 is the third and slot 3 the fifth. The
            // expected distortion is hypot(10, 5), about 11.18.
            const Waveforms::Table& t = w.tables()[static_cast<std::size_t>(v)];
            EXPECT_FLOAT_EQ(t[1], 100.0f) << "the fundamental";
            EXPECT_NEAR(t[2], 10.0, 0.1) << "third, channel " << v;
            EXPECT_NEAR(t[3], 5.0, 0.1) << "fifth, channel " << v;
            EXPECT_NEAR(t[0], std::hypot(10.0, 5.0), 0.15) << "total distortion";
            // Slots 4 to 25 are orders 7 to 49, none of which is in the configured wave.
            for (int k = 4; k <= 25; ++k) {
                EXPECT_LT(t[static_cast<std::size_t>(k)], 0.1) << "order " << 2 * k - 1;
            }
        }
        // The currents are pure sines, and above 5 % of the transformer on
        // ModBus (10 A of 100 A); native currents go by the "PG" primary.
        const Waveforms::Table& i = w.tables()[3];
        // Slot 3 is the current. Its table is checked only when its RMS passes 5 % of the CT
        // primary, which is 5 A for the 100 A transformer; otherwise it is left unchecked.
        if (cycle->waveSource().rms[3] > cycle->waveSource().ctPrimary * 0.05) {
            EXPECT_FLOAT_EQ(i[1], 100.0f);
            EXPECT_LT(i[0], 0.1);
            for (int k = 2; k <= 25; ++k) {
                EXPECT_LT(i[static_cast<std::size_t>(k)], 0.1) << "current order " << 2 * k - 1;
            }
        }
    }
}

// A three-phase ModBus meter with current waveforms keeps the rolling text
// file in the data folder, named by its cleaned reference.
TEST_F(SnapshotTest, RollingHarmonicFileKeepsElevenLines) {
    // Shown on tab 2, every cycle takes a snapshot, so three cycles give three history rows in
    // QV7450R.txt in the fixture's data folder.
    auto cycle = open(instrument("QV7450R", "074501", 2, 7, true, 64, 12), "mb");
    cycle->setShownTab(2); // every cycle takes a snapshot
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(cycle->runCycle().wavesRead);
    }
    QFile f(m_dir.filePath(QStringLiteral("QV7450R.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Splitting on '\n' leaves an empty last element after the final newline, hence twelve parts
    // for eleven lines.
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 12); // eleven lines and the end
    EXPECT_TRUE(lines.at(7).trimmed().isEmpty()) << "history not yet full";
    // Date; time; RMS R S T; 3rd, 5th, 7th of R S T; distortion R S T.
    const QList<QByteArray> fields = lines.at(10).split(';');
    ASSERT_GE(fields.size(), 17);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d{4}$"))
                    .match(QString::fromLatin1(fields.at(0)))
                    .hasMatch());
    EXPECT_NEAR(fields.at(5).trimmed().toDouble(), 10.0, 0.1); // third of R
    EXPECT_NEAR(fields.at(8).trimmed().toDouble(), 5.0, 0.1);  // fifth of R
    // The RMS field is written as six characters in the pattern "000.00".
    EXPECT_EQ(fields.at(2).trimmed().size(), 6) << "000.00";
}

// Both logs as configured, emptied by the erase commands.
TEST_F(SnapshotTest, LogsReadAndErased) {
    // Each case lists the codes, switchings and hours the logs should show. Empty switchings and
    // hours mean the maintenance log of that model is not checked.
    const struct {
        OnlineInstrument in;
        const char* link;
        const char* name;
        QStringList codes;
        std::vector<qint64> switchings, hours;
    } cases[] = {
        {instrument("QV7200R", "007201", 1, 0, true, 1, 12),
         "bus",
         "c72",
         {QStringLiteral("05"), QStringLiteral("17"), QStringLiteral("24")},
         {},
         {}},
        {instrument("QV3100C", "003101", 1, 0, false, 1, 12),
         "bus",
         "a31",
         {QStringLiteral("26"), QStringLiteral("23"), QStringLiteral("24")},
         {120, 45, 3},
         {800, 310, 12}},
        {instrument("QV7450R", "074501", 2, 7, true, 64, 2),
         "mb",
         "m74",
         {QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("17")},
         {7, 8},
         {70, 80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cycle = open(c.in, c.link);
        CycleResult r = cycle->runCycle();
        ASSERT_TRUE(r.occurrencesRead);
        EXPECT_EQ(cycle->logs().occurrences(), c.codes);
        if (!c.switchings.empty()) {
            ASSERT_TRUE(r.maintenanceRead);
            const auto& s = cycle->logs().switchings();
            const auto& h = cycle->logs().hours();
            // Only the first entries, as many as configured, are compared.
            EXPECT_EQ(std::vector<qint64>(s.begin(), s.begin() + c.switchings.size()),
                      c.switchings);
            EXPECT_EQ(std::vector<qint64>(h.begin(), h.begin() + c.hours.size()), c.hours);
        }
        // Both erases are only requested here. The next cycle, with tab 5 shown, sends them, and
        // the cycle after it reads the emptied occurrence list.
        cycle->requestEraseOccurrences();
        cycle->requestEraseMaintenance();
        cycle->setShownTab(5);
        r = cycle->runCycle();
        ASSERT_TRUE(r.commandsDone.contains(QStringLiteral("erase occurrences")));
        r = cycle->runCycle();
        EXPECT_EQ(cycle->logs().occurrences(), OnlineLogs::emptyList());
        if (!c.switchings.empty()) {
            // Tab 6 is shown for the maintenance read. value(0) yields 0 both for a zeroed count
            // and for an empty list.
            cycle->setShownTab(6);
            r = cycle->runCycle();
            ASSERT_TRUE(r.maintenanceRead);
            EXPECT_EQ(cycle->logs().switchings().value(0), 0);
            EXPECT_EQ(cycle->logs().hours().value(0), 0);
        }
    }
}

// A ModBus occurrence count above what one request can carry is read in
// two requests; the instrument's codes end at register 10100, where the
// switching counts start.
TEST_F(SnapshotTest, LongOccurrenceListIsSplit) {
    // The 130 codes cycle through 1 to 37, more than one ModBus request carries. The control
    // command loads them into m74 while the simulator runs.
    QStringList many;
    for (int i = 0; i < 130; ++i) {
        many << QString::number(1 + i % 37);
    }
    ASSERT_TRUE(m_sim.control(QStringLiteral("live m74 occurrencelog=") + many.join(u','))
                    .startsWith(u"ok"));
    auto cycle = open(instrument("QV7450R", "074501", 2, 7, true, 64, 2), "mb");
    ASSERT_TRUE(cycle->runCycle().occurrencesRead);
    const QStringList& codes = cycle->logs().occurrences();
    ASSERT_EQ(codes.size(), 130);
    // Entry 100 would be 1 + 100 % 37 = 27 as configured, but it reads 07, m74's first switching
    // count, because the codes stop at register 10100.
    EXPECT_EQ(codes.at(99), QStringLiteral("26")); // 1 + 99 % 37
    EXPECT_EQ(codes.at(100), QStringLiteral("07")) << "register 10101: bank 1's switchings";
}

// Builds the tables database from its schema and the install rows, then asks occurrenceText by
// reference, code and protocol. A lookup that finds no row gives an empty text.
TEST(OccurrenceTexts, FromTabOcorreByModelCodeAndProtocol) {
    qvtest::TempDir dir;
    const QString path = dir.file(QStringLiteral("TabOcorre.MDB"));
    ASSERT_TRUE(qv::db::CriaBanco(path, qv::shareFile(QStringLiteral("schema/TabOcorre.DEF"))));
    auto db = qv::db::Engine::open(path, false);
    ASSERT_TRUE(db);
    QString error;
    ASSERT_TRUE(qv::dbfiles::loadInstallRows(*db, qv::shareFile(QStringLiteral("install")), &error))
        << qPrintable(error);
    const struct {
        const char* ref;
        const char* code;
        int protocol;
        const char* text;
    } cases[] = {
        {"QV7200R24", "20", 1, "Seqüências das fase incorreta"},
        {"QV7200R24", "22", 1, "Seqüências das fase incorreta"},
        {"QV7450R", "99", 2, "Reg teste"},
        {"QV7450R", "33", 2, ""}, // no row
        {"QV7200R", "05", 1, ""}, // the seven-character reference has none
        {"QV7450R", "01", 1, ""}, // another protocol's row
        {"QV3100C", "00", 1, "Nenhuma ocorrência registrada."},
        {"QV3100C", "  ", 1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(occurrenceText(db.get(), QLatin1String(c.ref), QLatin1String(c.code), c.protocol)
                      .toStdString(),
                  c.text)
            << c.ref << ' ' << c.code;
    }
}

} // namespace
