/*
 * Drives the instrument clock and identification routines against scripted peers on a
 * pseudo-terminal. One kind of peer is a ModBus RTU peer whose holding registers live in m_regs
 * and whose writes land in m_written. The other is a native-command peer (NativeClock or an inline
 * lambda) that records commands and answers reads from its own clock. Every ClockTest case calls
 * open() or modbusInstrument() before any routine, because the routines talk over the serial port
 * that open() selects and opens. Some cases replace qv::commTiming().clock with a fixed or movable
 * time, and ScriptedMessages or SlowOperator answer operator questions.
 */
#include "comm/CommFixture.h"
#include "comm/ScriptedPeer.h"

#include "comm/DeviceClock.h"
#include "comm/DeviceModels.h"
#include "comm/Identification.h"
#include "comm/ModbusCodec.h"
#include "comm/modComm.h"
#include "core/Texts.h"
#include "support/ScriptedMessages.h"

namespace {

using namespace qv::modbus;
using qvtest::PtyPeer;

// Packs each value as a big-endian 16-bit register, high byte first, and drops bits above the low
// 16. So {0x0121} gives the bytes 01 21.
QByteArray registers(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values) {
        out.append(static_cast<char>(v >> 8));
        out.append(static_cast<char>(v & 0xFF));
    }
    return out;
}

// A native instrument's clock: "HR" and "PHRS".."PHRA" set it (unless it
// does not take the time), "PVA", "EI" and "PHR" read it.
struct NativeClock {
    // Starts at 07:00:00 on 9 March 2024. Set commands rewrite it, and each read answer is rebuilt
    // from it on every call.
    QDateTime clock = QDateTime(QDate(2024, 3, 9), QTime(7, 0, 0));
    // When false, set commands still get "OK\r" but leave the clock alone, which lets a test see a
    // set that the read-back does not confirm.
    bool takesTheTime = true;
    // Every command received, reads and sets alike, in arrival order.
    QList<QByteArray> commands;

    qvtest::Script script() {
        return qvtest::nativeScript([this](const QByteArray& c) { return answer(c); });
    }

private:
    // Zero-pads to two digits, e.g. 7 -> "07"; years are passed as year % 100.
    static QByteArray two(int v) { return QByteArray::number(v).rightJustified(2, '0'); }
    QByteArray answer(const QByteArray& c) {
        commands.append(c);
        const QDate d = clock.date();
        const QTime t = clock.time();
        // PVA answer: 24 filler fields, then day, month, two-digit year, hour, minute and second
        // as comma-ended fields, padded with '0' to 176 bytes.
        if (c == "PVA") {
            QByteArray pva;
            for (int i = 0; i < 24; ++i) {
                pva += "0,";
            }
            pva += two(d.day()) + ',' + two(d.month()) + ',' + two(d.year() % 100) + ',' +
                   two(t.hour()) + ',' + two(t.minute()) + ',' + two(t.second()) + ',';
            return pva.leftJustified(176, '0');
        }
        // EI answer: 36 filler bytes, then ddmmyyhhmmss with no separators.
        if (c == "EI") {
            return QByteArray(36, 'x') + two(d.day()) + two(d.month()) + two(d.year() % 100) +
                   two(t.hour()) + two(t.minute()) + two(t.second());
        }
        if (c == "PHR") {
            return "RELOGIO" + two(d.day()) + '/' + two(d.month()) + '/' + two(d.year() % 100) +
                   " QUINTA " + two(t.hour()) + ':' + two(t.minute()) + ':' + two(t.second()) + 'X';
        }
        // HR plus 12 digits sets all fields at once. "HR090324080708" gives 9 March 2024 08:07:08,
        // with the year taken as 2000 + yy.
        if (takesTheTime && c.startsWith("HR") && c.size() == 14) {
            int v[6];
            for (int i = 0; i < 6; ++i) {
                v[i] = c.mid(2 + 2 * i, 2).toInt();
            }
            clock = QDateTime(QDate(2000 + v[2], v[1], v[0]), QTime(v[3], v[4], v[5]));
        }
        // PHR plus a field letter and two digits sets one field; the bare "PHR" read has size 3
        // and was answered above. "PHRN07" sets the minute to 7 and keeps the rest.
        if (takesTheTime && c.startsWith("PHR") && c.size() == 6) {
            const int v = c.mid(4).toInt();
            const char field = c.at(3);
            QDate nd = d;
            QTime nt = t;
            if (field == 'S') {
                nt = QTime(t.hour(), t.minute(), v);
            } else if (field == 'N') {
                nt = QTime(t.hour(), v, t.second());
            } else if (field == 'H') {
                nt = QTime(v, t.minute(), t.second());
            } else if (field == 'D') {
                nd = QDate(d.year(), d.month(), v);
            } else if (field == 'M') {
                nd = QDate(d.year(), v, d.day());
            } else if (field == 'A') {
                nd = QDate(2000 + v, d.month(), d.day());
            }
            clock = QDateTime(nd, nt);
        }
        // Any other command, including a set ignored while takesTheTime is false, gets the same
        // acknowledgement.
        return QByteArray("OK\r");
    }
};

// An operator who answers every question 90 seconds after it came up.
class SlowOperator : public qvtest::ScriptedMessages {
public:
    // Holds a reference to the test's time value, so that value must outlive this object.
    explicit SlowOperator(QDateTime& now) : m_now(now) {}
    qv::MsgAnswer show(const QString& text, qv::MsgButtons buttons, qv::MsgIcon icon,
                       const QString& title) override {
        // Time moves before the scripted answer is given, so the routine sees the later time once
        // the question returns.
        m_now = m_now.addSecs(90);
        return ScriptedMessages::show(text, buttons, icon, title);
    }

private:
    QDateTime& m_now;
};

class ClockTest : public qvtest::CommFixture {
protected:
    void open(qvtest::Script script) {
        m_peer = std::make_unique<PtyPeer>(std::move(script));
        ASSERT_TRUE(m_peer->isValid());
        qv::commState().serialDevice = m_peer->devicePath();
        ASSERT_TRUE(qv::AbreSerial());
    }
    // A ModBus instrument at unit 1 with holding registers 22..27.
    void modbusInstrument() {
        open(qvtest::modbusRtuScript([this](const QByteArray& f) {
            // The last two bytes of the RTU frame are the CRC, so they are stripped before the
            // request PDU is parsed.
            const auto r = parseRequestPdu(f.left(f.size() - 2));
            if (r->function == WriteSingleRegister) {
                m_written[r->start] = r->values.value(0);
                return rtuFrame(echoAnswerPdu(1, 6, r->start, r->values.value(0)));
            }
            // Reads answer from m_regs; a register that was never set reads as 0.
            QByteArray data;
            for (int i = 0; i < r->quantity; ++i) {
                data += registers({m_regs.value(r->start + i)});
            }
            return rtuFrame(dataAnswerPdu(1, r->function, data));
        }));
    }
    std::unique_ptr<PtyPeer> m_peer;
    QHash<int, int> m_regs;
    QMap<int, int> m_written;
    qvtest::RecordingPanels m_panels;
};

TEST_F(ClockTest, ModbusClockReadFromRegisters22To27) {
    modbusInstrument();
    // The high byte is not part of the value.
    m_regs = {{22, 12}, {23, 3}, {24, 7}, {25, 14}, {26, 5}, {27, 0x0121}};
    EXPECT_TRUE(qv::LeRelogio(&m_panels, 2, QStringLiteral("QV7450R"), 1));
    // RelogioEquip keeps the raw unpadded values. The panel shows padded fields and a four-digit
    // year, 7 -> 2007.
    EXPECT_EQ(qv::commState().RelogioEquip, QStringLiteral("12/3/7 14:5:33"));
    EXPECT_EQ(m_panels.panel(qv::kPanelClock), QStringLiteral("12/03/2007 14:05"));
}

TEST_F(ClockTest, ModbusClockSetWritesNowPlusSevenSecondsInOrder) {
    modbusInstrument();
    // 23:59:55 plus 7 s is 00:00:02 on 1 January 2025, so every field rolls over: day 1, month 1,
    // year 25, hour 0, minute 0, second 2.
    const QDateTime now(QDate(2024, 12, 31), QTime(23, 59, 55));
    qv::commTiming().clock = [now] { return now; };
    EXPECT_TRUE(qv::AcertaRelogio(&m_panels, 2, QStringLiteral("QV7450R"), 1));
    const QMap<int, int> expected{{22, 1}, {23, 1}, {24, 25}, {25, 0}, {26, 0}, {27, 2}};
    EXPECT_EQ(m_written, expected);
}

TEST_F(ClockTest, SilentInstrumentIsAFailureNotASetClock) {
    open(qvtest::nativeScript([](const QByteArray&) { return QByteArray(); }));
    EXPECT_FALSE(qv::AcertaRelogio(&m_panels, 1, QStringLiteral("QV7200R"), 0));
    EXPECT_FALSE(qv::LeRelogio(&m_panels, 1, QStringLiteral("QV7100R"), 0));
    // A failed read leaves the clock panel showing dashes in place of a date.
    EXPECT_EQ(m_panels.panel(qv::kPanelClock), QStringLiteral("--/--/---- --:--"));
}

TEST_F(ClockTest, NativeClockFormatsByModel) {
    QByteArray pva;
    for (int i = 0; i < 24; ++i) {
        pva += QByteArray::number(i) + ',';
    }
    // These fields carry the same instant as the EI and PHR answers below. So each model reads the
    // same clock, whichever command it uses.
    pva += "05,11,24,08,07,09,";
    pva = pva.leftJustified(176, '0');
    QByteArray ei = QByteArray(36, 'x') + "051124080709";
    // "PHR" answer: positions 8-9, 11-12, 14-15, 24-25, 27-28, 30-31.
    const QByteArray phr = "RELOGIO05/11/24 QUINTA 08:07:09X";
    open(qvtest::nativeScript([&](const QByteArray& c) {
        if (c == "PVA") {
            return pva;
        }
        if (c == "EI") {
            return ei;
        }
        if (c == "PHR") {
            return phr;
        }
        return QByteArray("OK\r");
    }));
    const QString expected = QStringLiteral("05/11/24 08:07:09");
    for (const char* ref : {"QV7200R", "KPX720 24", "QV7200R30", "KPX720 30", "QV7100R"}) {
        // Cleared each round so a value left by the previous model cannot satisfy the check.
        qv::commState().RelogioEquip.clear();
        EXPECT_TRUE(qv::LeRelogio(&m_panels, 1, QString::fromLatin1(ref), 0)) << ref;
        EXPECT_EQ(qv::commState().RelogioEquip, expected) << ref;
        EXPECT_EQ(m_panels.panel(qv::kPanelClock), QStringLiteral("05/11/2024 08:07"));
    }
    // The peer would answer, yet this model gets no clock read.
    EXPECT_FALSE(qv::LeRelogio(&m_panels, 1, QStringLiteral("QV3100C"), 0));
}

TEST_F(ClockTest, NativeClockSetCommandsAndTheReadBack) {
    const QDateTime now(QDate(2024, 3, 9), QTime(8, 7, 1));
    qv::commTiming().clock = [now] { return now; };
    NativeClock instrument;
    open(instrument.script());
    // 08:07:01 plus 7 s is 08:07:08, sent as one HR command and then confirmed with a PVA read.
    EXPECT_TRUE(qv::AcertaRelogio(&m_panels, 1, QStringLiteral("QV7300R"), 0));
    EXPECT_EQ(instrument.commands, (QList<QByteArray>{"HR090324080708", "PVA"}));
    EXPECT_EQ(m_panels.panel(qv::kPanelStatus), qv::Texto(7010));
    instrument.commands.clear();
    EXPECT_TRUE(qv::AcertaRelogio(&m_panels, 1, QStringLiteral("QV7100R"), 0));
    // This model sets one field per command, seconds first and year last, then reads back with
    // PHR.
    EXPECT_EQ(instrument.commands, (QList<QByteArray>{"PHRS08", "PHRN07", "PHRH08", "PHRD09",
                                                      "PHRM03", "PHRA24", "PHR"}));
    instrument.commands.clear();
    EXPECT_FALSE(qv::AcertaRelogio(&m_panels, 1, QStringLiteral("QV3300C"), 0));
    EXPECT_TRUE(instrument.commands.isEmpty());

    // "OK" to every command, but the clock stays where it was: not set.
    for (const char* ref : {"QV7300R", "QV7200R30", "QV7100R"}) {
        // Reset each round, because the successful set at the end of the previous round moved the
        // clock to 08:07:08.
        instrument.clock = QDateTime(QDate(2024, 3, 9), QTime(7, 0, 0));
        instrument.takesTheTime = false;
        EXPECT_FALSE(qv::AcertaRelogio(&m_panels, 1, QString::fromLatin1(ref), 0)) << ref;
        // Status text 7040 and a clock panel showing the read-back value, 07:00, not the time that
        // was sent.
        EXPECT_EQ(m_panels.panel(qv::kPanelStatus), qv::Texto(7040)) << ref;
        EXPECT_EQ(m_panels.panel(qv::kPanelClock), QStringLiteral("09/03/2024 07:00")) << ref;
        instrument.takesTheTime = true;
        EXPECT_TRUE(qv::AcertaRelogio(&m_panels, 1, QString::fromLatin1(ref), 0)) << ref;
        EXPECT_EQ(m_panels.panel(qv::kPanelClock), QStringLiteral("09/03/2024 08:07")) << ref;
    }
}

TEST_F(ClockTest, TheClockIsSetToTheTimeOfTheAnswerNotOfTheQuestion) {
    QDateTime now(QDate(2024, 3, 9), QTime(8, 7, 1));
    // The lambda captures now by reference, so each 90 s step taken by SlowOperator changes what
    // the routine reads as the current time.
    qv::commTiming().clock = [&now] { return now; };
    // 08:07:01 + 90 s for the answer + 7 s for the commands.
    modbusInstrument();
    // Years away from 08:07:01, so VerificaRelogio shows question 1580 before setting anything.
    qv::commState().RelogioEquip = QStringLiteral("1/1/20 0:0:0");
    {
        SlowOperator msgs(now);
        msgs.expect(qv::Texto(1580), qv::MsgAnswer::Yes);
        EXPECT_TRUE(qv::VerificaRelogio(&m_panels, 2, QStringLiteral("QV7450R"), 1, false));
    }
    // 08:08:38 on 9 March 2024, split into six registers as day, month, two-digit year, hour,
    // minute and second.
    const QMap<int, int> expected{{22, 9}, {23, 3}, {24, 24}, {25, 8}, {26, 8}, {27, 38}};
    EXPECT_EQ(m_written, expected);
}

TEST_F(ClockTest, TheNativeClockIsSetToTheTimeOfTheAnswer) {
    QDateTime now(QDate(2024, 3, 9), QTime(8, 7, 1));
    qv::commTiming().clock = [&now] { return now; };
    NativeClock instrument;
    open(instrument.script());
    // 67 minutes behind, so the question comes up here too.
    qv::commState().RelogioEquip = QStringLiteral("9/3/24 7:0:0");
    SlowOperator msgs(now);
    msgs.expect(qv::Texto(1580), qv::MsgAnswer::Yes);
    EXPECT_TRUE(qv::VerificaRelogio(&m_panels, 1, QStringLiteral("QV7200R"), 0, false));
    // The first command is the HR set carrying 08:08:38, 97 s after 08:07:01.
    EXPECT_EQ(instrument.commands.value(0), QByteArray("HR090324080838"));
}

TEST(ClockRules, ToleranceAndDisplay) {
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0, 0));
    // Tolerance is 100 s either side of now. 12:01:40 is 100 s ahead and accepted, 12:01:41 is 101
    // s ahead and rejected, and 11:58:20 is 100 s behind and accepted.
    EXPECT_TRUE(qv::relogioAceitavel(QStringLiteral("1/5/24 12:1:40"), now));
    EXPECT_FALSE(qv::relogioAceitavel(QStringLiteral("1/5/24 12:1:41"), now));
    EXPECT_TRUE(qv::relogioAceitavel(QStringLiteral("1/5/24 11:58:20"), now));
    EXPECT_FALSE(qv::relogioAceitavel(QStringLiteral("garbage"), now));
    // 31 February is not a date, so the text is rejected rather than rolled into March.
    EXPECT_FALSE(qv::relogioAceitavel(QStringLiteral("31/2/24 12:0:0"), now));
    // 1 January 1990 10:00 shows as dashes, while the next day shows normally.
    EXPECT_EQ(qv::MostraRelogio(nullptr, QStringLiteral("1/1/1990 10:0:0")),
              QStringLiteral("--/--/---- --:--"));
    EXPECT_EQ(qv::MostraRelogio(nullptr, QStringLiteral("2/1/1990 10:0:0")),
              QStringLiteral("02/01/1990 10:00"));
    EXPECT_EQ(qv::parseRelogio(QStringLiteral("12/3/7 14:5:33")),
              QDateTime(QDate(2007, 3, 12), QTime(14, 5, 33)));
}

// Two-digit years map straight into 2000..2099 with no century pivot, and a four-digit year is
// taken as written.
TEST(ClockRules, TwoDigitYearsFromAnInstrumentAre2000To2099) {
    const struct {
        const char* clock;
        int year;
    } cases[] = {{"1/5/00 12:0:0", 2000}, {"1/5/29 12:0:0", 2029}, {"1/5/30 12:0:0", 2030},
                 {"1/5/31 12:0:0", 2031}, {"1/5/99 12:0:0", 2099}, {"1/5/2031 12:0:0", 2031}};
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.clock);
        EXPECT_EQ(qv::parseRelogio(text).date(), QDate(c.year, 5, 1)) << c.clock;
        EXPECT_EQ(qv::MostraRelogio(nullptr, text), QStringLiteral("01/05/%1 12:00").arg(c.year))
            << c.clock;
        // A right clock is not "corrected", whatever the decade.
        EXPECT_TRUE(qv::relogioAceitavel(text, QDateTime(QDate(c.year, 5, 1), QTime(12, 0, 30))))
            << c.clock;
        // Record dates read the same year.
        EXPECT_EQ(qv::instrumentYear(c.year % 100), c.year) << c.clock;
    }
}

TEST_F(ClockTest, ClockCheckAsksAndSetsOnYes) {
    modbusInstrument();
    qv::commState().RelogioEquip = QStringLiteral("1/1/20 0:0:0");
    {
        // Each block keeps its ScriptedMessages alive for one call only.
        qvtest::ScriptedMessages msgs;
        msgs.expect(QString(), qv::MsgAnswer::No);
        EXPECT_FALSE(qv::VerificaRelogio(&m_panels, 2, QStringLiteral("QV7450R"), 1, false));
    }
    // Answering No leaves every register unwritten, and the call reports false.
    EXPECT_TRUE(m_written.isEmpty());
    {
        qvtest::ScriptedMessages msgs;
        msgs.expect(QString(), qv::MsgAnswer::Yes);
        EXPECT_TRUE(qv::VerificaRelogio(&m_panels, 2, QStringLiteral("QV7450R"), 1, false));
    }
    EXPECT_EQ(m_written.size(), 6);
    // Automatic collection corrects without asking.
    m_written.clear();
    // No ScriptedMessages object is live for this call.
    EXPECT_TRUE(qv::VerificaRelogio(&m_panels, 2, QStringLiteral("QV7450R"), 1, true));
    EXPECT_EQ(m_written.size(), 6);
}

TEST_F(ClockTest, NativeIdentificationByGroup) {
    // "PNS": reference 1-7, version 10-13, serial 20-25.
    const QByteArray pns = "QV7200R  2.20 AB 001234";
    // Pads the sample to 25 characters and keeps 19, "QV7200R  2.20 AB 00", then appends "001234",
    // so the serial sits at positions 20-25.
    const QByteArray answer = (pns + QByteArray(25 - pns.size(), ' ')).left(19) + "001234";
    QList<QByteArray> commands;
    open(qvtest::nativeScript([&](const QByteArray& c) {
        commands.append(c);
        // Only the command carrying the expected serial, "C001234", is acknowledged; any other C
        // command gets silence.
        if (c.startsWith('C')) {
            return c == "C001234" ? QByteArray("OK\r\n  ") : QByteArray();
        }
        return answer;
    }));
    qv::DeviceIdentity id;
    EXPECT_EQ(qv::IdentificaNativo(&m_panels, QStringLiteral("QV7200R"), QStringLiteral("001234"),
                                   qv::IdentGroup::B, &id),
              qv::IdentResult::Ok);
    EXPECT_EQ(commands.first(), QByteArray("C001234"));
    EXPECT_EQ(id.ref, QStringLiteral("QV7200R"));
    EXPECT_EQ(id.version, QStringLiteral("2.20"));
    EXPECT_EQ(id.serie, QStringLiteral("001234"));
    // Group B also compares the reference.
    QString message;
    EXPECT_EQ(qv::IdentificaNativo(&m_panels, QStringLiteral("QV7300R"), QStringLiteral("001234"),
                                   qv::IdentGroup::B, &id, false, &message),
              qv::IdentResult::Mismatch);
    // The message names the reference the instrument reported, not the one asked for.
    EXPECT_TRUE(message.contains(QStringLiteral("REF: QV7200R")));
    // Group A checks only the serial: a different reference still matches, but a different serial
    // does not.
    EXPECT_TRUE(qv::pnsMatches(answer, QStringLiteral("QV7300R"), QStringLiteral("001234"),
                               qv::IdentGroup::A));
    EXPECT_FALSE(qv::pnsMatches(answer, QStringLiteral("QV7200R"), QStringLiteral("001235"),
                                qv::IdentGroup::A));
}

TEST_F(ClockTest, ModbusIdentificationFallsBackToTheNextAddress) {
    // Only unit 1 answers; characters 1-7 reference, 10-13 firmware, 15-20 serial.
    QList<int> asked;
    open(qvtest::modbusRtuScript([&](const QByteArray& f) {
        asked.append(static_cast<quint8>(f.at(0)));
        if (f.at(0) != 1) {
            return QByteArray();
        }
        return rtuFrame(dataAnswerPdu(1, ReportSlaveId, "QV7450R  2.20 123456"));
    }));
    qv::DeviceIdentity id;
    int used = 0;
    // Addresses are tried in list order: unit 7 twice, then unit 1, which answers, so used ends as
    // 1.
    EXPECT_EQ(qv::IdentificaModBus(&m_panels, QStringLiteral("QV7450R"), QStringLiteral("123456"),
                                   {7, 7, 1, 1}, &id, &used),
              qv::IdentResult::Ok);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(id.version, QStringLiteral("2.20"));
    EXPECT_EQ(id.serie, QStringLiteral("123456"));
    // Three attempts at each silent address, then the answering one.
    EXPECT_EQ(asked.count(7), 6);
    QString message;
    // Unit 1 reports serial 123456, so expecting 654321 gives Mismatch, while unit 9 never
    // answers.
    EXPECT_EQ(qv::IdentificaModBus(&m_panels, QStringLiteral("QV7450R"), QStringLiteral("654321"),
                                   {1}, &id, &used, false, &message),
              qv::IdentResult::Mismatch);
    EXPECT_TRUE(message.contains(QStringLiteral("REF: QV7450R")));
    EXPECT_EQ(qv::IdentificaModBus(&m_panels, QStringLiteral("QV7450R"), QStringLiteral("123456"),
                                   {9}, &id, &used, false, &message),
              qv::IdentResult::NoAnswer);
}

TEST(DeviceModels, GroupsClocksAndPatterns) {
    // '?' stands for any one character and the lengths must agree, so "QV74" does not match.
    EXPECT_TRUE(qv::refLike(QStringLiteral("QV7450R"), QStringLiteral("QV74??R")));
    EXPECT_FALSE(qv::refLike(QStringLiteral("QV7450C"), QStringLiteral("QV74??R")));
    EXPECT_FALSE(qv::refLike(QStringLiteral("QV74"), QStringLiteral("QV74??R")));
    EXPECT_TRUE(qv::isNativeSelectable(QStringLiteral("KPX720 30")));
    EXPECT_FALSE(qv::isNativeSelectable(QStringLiteral("KPX7203")));
    EXPECT_EQ(qv::identGroup(QStringLiteral("QV3100C")), qv::IdentGroup::A);
    // The second argument moves QV3100C from group A to group B, while QV7100R stays in A.
    EXPECT_EQ(qv::identGroup(QStringLiteral("QV3100C"), true), qv::IdentGroup::B);
    EXPECT_EQ(qv::identGroup(QStringLiteral("QV7100R"), true), qv::IdentGroup::A);
    EXPECT_EQ(qv::clockKind(1, QStringLiteral("KPX720 30")), qv::ClockKind::Ei);
    EXPECT_EQ(qv::clockKind(1, QStringLiteral("KPX720 24")), qv::ClockKind::Pva);
    EXPECT_EQ(qv::clockKind(1, QStringLiteral("QV3300C")), qv::ClockKind::None);
    EXPECT_EQ(qv::clockKind(2, QStringLiteral("QV3500C")), qv::ClockKind::Modbus);
    EXPECT_TRUE(qv::isModbusModel(QStringLiteral("QV2050T")));
    // Version 2.20 turns the feature on and 2.10 does not, unless the third argument is true.
    // QV2010T needs a version above 3.00.
    EXPECT_TRUE(qv::hasWaveform120(QStringLiteral("QV7450R"), QStringLiteral("2.20")));
    EXPECT_FALSE(qv::hasWaveform120(QStringLiteral("QV7450R"), QStringLiteral("2.10")));
    EXPECT_TRUE(qv::hasWaveform120(QStringLiteral("QV7450R"), QStringLiteral("2.10"), true));
    EXPECT_FALSE(qv::hasWaveform120(QStringLiteral("QV2010T"), QStringLiteral("3.00")));
    EXPECT_TRUE(qv::hasWaveform120(QStringLiteral("QV2010T"), QStringLiteral("3.01")));
    // Versions compare as text: "10.0" sorts below "2.00".
    EXPECT_FALSE(qv::hasWaveform120(QStringLiteral("QV7450R"), QStringLiteral("10.0"), true));
}

} // namespace
