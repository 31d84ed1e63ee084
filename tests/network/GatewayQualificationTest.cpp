// The gateway qualification against the simulator's gateway on loopback: the
// table's entries, the test, the rebuild of the list, the list file checked
// line by line against what the simulator was configured with, and the
// registration of what answered read back from the registry.
#include "GatewayFixture.h"

#include "support/ScriptedMessages.h"

#include <QFile>

namespace {

using namespace qv::network;
using qv::registry::EquipDados;

// Sixty-six dashes: the separator line that closes each section of the list file.
const QString kRule = QString(66, u'-');

// The internal address as it appears in the gatewayBlock: the spaces pad the address before
// "PORTA". The external-gateway test shows the typed address followed by a single space instead.
QString at(int port) {
    return QStringLiteral("127.0.0.1        PORTA: %1").arg(port);
}

// The file as the Windows program wrote it: Windows-1252, CRLF.
QStringList fileLines(const QString& path) {
    // If the open fails, the failure is recorded and the function goes on with no bytes. The split
    // on CRLF leaves one empty element after the final CRLF, which is removed. For example,
    // "a\r\nb\r\n" gives ["a", "b", ""] and then ["a", "b"]. The accented letters decode the same
    // under Latin-1.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

// The title line carries the time string returned by the fixed clock set in `qualification()`, so
// the header is the same on every run.
QStringList header() {
    return {QString(),
            QStringLiteral("LISTA DE EQUIPAMENTOS DA REDE TCP/IP-MODBUS em 13/12/2026 10:00:00"),
            kRule, QString()};
}

// These are the gateway lines for the entry `recordGateway` writes. The serial is padded, the MAC
// comes from `kMac`, the external location from `kExternal`, and the last line holds the number of
// bus addresses listed.
QStringList gatewayBlock(int port, int count) {
    return {QString::fromUtf8("IDENTIFICAÇÃO DO GATEWAY: 004501    - QV4500T  "),
            QString::fromUtf8("ENDEREÇO MAC............: 00-1A-AB-01-02-FF"),
            QStringLiteral("IP PARA ACESSO EXTERNO..: 10.0.0.50        PORTA: 510"),
            QStringLiteral("IP INTERNO - REDE LOCAL.: ") + at(port),
            QStringLiteral("EQUIPAMENTOS CONECTADOS.: %1").arg(count)};
}

QString instrumentLine(const char* ref, const char* serie, int address) {
    // The two-string `arg` fills %1 and %2. The second `arg` then fills the lowest placeholder
    // left, %3, with the number.
    return QString::fromUtf8("- REF: %1 - SÉRIE: %2 - ENDEREÇO: %3")
        .arg(QString::fromLatin1(ref), QString::fromLatin1(serie))
        .arg(address);
}

class GatewayQualificationTest : public qvtest::GatewayFixture {
protected:
    GatewayQualification qualification() {
        // The injected clock fixes the timestamp written into every list file's header.
        GatewayQualification q(nullptr, timing);
        q.setClock([] { return QStringLiteral("13/12/2026 10:00:00"); });
        return q;
    }

    EquipDados equip(const QString& ref, const QString& serie) {
        // A linear search of the registry by reference and serial. On a miss it adds a non-fatal
        // failure and returns a default record, so the caller's checks still run and fail visibly.
        for (const EquipDados& d : qv::registry::EquipStore(*mainDb).lista()) {
            if (d.Ref == ref && d.Serie == serie) {
                return d;
            }
        }
        ADD_FAILURE() << qPrintable(ref) << " " << qPrintable(serie) << " not registered";
        return {};
    }

    void addEquip(const EquipDados& d) {
        // Writes straight into `Equip`, so records exist before registration without going through
        // `registerDetected`. Values are bound by member name, whatever order the struct's
        // initializer uses.
        ASSERT_TRUE(mainDb->execute(
            QStringLiteral("INSERT INTO Equip (Ref, Serie, Localizacao, Protocolo, ender, Meio, "
                           "Taxa, IP, Porta) VALUES (?,?,?,?,?,?,?,?,?)"),
            {d.Ref, d.Serie, d.Localizacao, d.Protocolo, d.ender, d.Meio, d.Taxa, d.IP, d.Porta}));
    }
};

TEST_F(GatewayQualificationTest, EntriesOfTheTableAndTheirKeys) {
    const GatewayInputs in{10, 0, 0, 200, 10, 0, 0, 1, 255, 255, 255, 0, 502};
    ASSERT_TRUE(qv::network::recordGateway(*mainDb, QStringLiteral("QV4500T"),
                                           QStringLiteral("004501"), in, std::nullopt));
    ASSERT_TRUE(qv::network::recordGateway(*mainDb, QStringLiteral("QV4500T"),
                                           QStringLiteral("000017"), in,
                                           std::array<int, 5>{200, 1, 2, 3, 4010}));
    bool ok = false;
    const QList<GatewayTarget> list = registeredGateways(*mainDb, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(list.size(), 2);
    // The entry recorded second comes back first.
    EXPECT_EQ(list[0].serie, QStringLiteral("000017"));
    EXPECT_EQ(list[0].exIp, QStringLiteral("200.1.2.3"));
    EXPECT_EQ(list[0].exPort, 4010);
    EXPECT_EQ(list[1].exIp, QStringLiteral("10.0.0.200"));
    EXPECT_EQ(list[1].exPort, 502);

    const QString entry = gatewayEntry(list[1]);
    // Ports are padded to four digits (502 becomes "0502"). The plain entry right-aligns the
    // reference, while the tested entry left-aligns it and appends "OK" or "Falha".
    EXPECT_EQ(entry, QStringLiteral("004501    -   QV4500T - 10.0.0.200:0502"));
    const QString tested = testedEntry(list[1], true);
    EXPECT_EQ(tested, QStringLiteral("004501    - QV4500T   - 10.0.0.200:0502 - OK"));
    EXPECT_EQ(testedEntry(list[1], false),
              QStringLiteral("004501    - QV4500T   - 10.0.0.200:0502 - Falha"));
    // Serial and reference come from fixed places, whatever the test appended.
    for (const QString& e : {entry, tested}) {
        EXPECT_EQ(entryKey(e), (std::pair{QStringLiteral("QV4500T"), QStringLiteral("004501")}));
    }
    ASSERT_TRUE(removeGateway(*mainDb, QStringLiteral("QV4500T"), QStringLiteral("004501")));
    EXPECT_EQ(registeredGateways(*mainDb).size(), 1);

    // ".TXT" is appended only when the name has no extension; an existing lowercase ".txt" is left
    // as it is.
    EXPECT_EQ(listFileName(QStringLiteral("/tmp/rede")), QStringLiteral("/tmp/rede.TXT"));
    EXPECT_EQ(listFileName(QStringLiteral("/tmp/rede.txt")), QStringLiteral("/tmp/rede.txt"));
}

// The sequence is test, list from the kept list, rebuild, then list again. Only the list read
// after the rebuild holds both instruments. Registration then updates, adds and detaches records
// in the main database.
TEST_F(GatewayQualificationTest, RebuiltListWrittenAndItsInstrumentsRegistered) {
    startGateway({{3, QStringLiteral("QV7200R"), QStringLiteral("000123")},
                  {7, QStringLiteral("QV2050T"), QStringLiteral("000777")}});
    // The list kept from before: only the first instrument.
    gateway->unit().setKeptList({3});
    recordGateway(port);
    // Registered before: one of the instruments (its description and
    // protocol stay) and one no longer behind the gateway (it loses the
    // gateway's address).
    addEquip({QStringLiteral("QV7200R"), QStringLiteral("000123"), QStringLiteral("Sala 2"),
              QStringLiteral("M"), 1, 4, QStringLiteral("S"), QString(), 0});
    addEquip({QStringLiteral("QV2050T"), QStringLiteral("000999"), QStringLiteral("Antigo"),
              QStringLiteral("M"), 4, 4, QStringLiteral("T"), QStringLiteral("10.0.0.50"), 510});

    QList<GatewayTarget> targets = registeredGateways(*mainDb);
    ASSERT_EQ(targets.size(), 1);
    GatewayQualification q = qualification();
    EXPECT_EQ(q.TestaIPs(targets, false), QList<TestOutcome>{TestOutcome::Answered});
    EXPECT_EQ(testedEntry(targets[0], true),
              QStringLiteral("004501    - QV4500T   - 127.0.0.1:%1 - OK").arg(port));

    const QString before = data.file(QStringLiteral("before.TXT"));
    // Before the rebuild the gateway still reports its kept list with only address 3, so just one
    // instrument is detected.
    EXPECT_EQ(q.GeraLista(targets, false, before).detected.size(), 1);

    EXPECT_EQ(q.ResetaLista(targets), RebuildOutcome::Rebuilt);

    const QString path = data.file(QStringLiteral("rede.TXT"));
    const ListOutcome list = q.GeraLista(targets, false, path);
    EXPECT_TRUE(list.fileWritten);
    EXPECT_TRUE(list.listRead);
    EXPECT_EQ(list.failures, 0);
    const QStringList lines{instrumentLine("QV7200R", "000123", 3),
                            instrumentLine("QV2050T", "000777", 7), kRule, QString()};
    EXPECT_EQ(fileLines(path), header() + gatewayBlock(port, 2) + lines);
    // Detected instruments carry the gateway's external location from `kExternal`, not the
    // loopback address the test reached it on.
    const QList<DetectedInstrument> expected{
        {3, QStringLiteral("QV7200R"), QStringLiteral("000123"), QStringLiteral("10.0.0.50"), 510},
        {7, QStringLiteral("QV2050T"), QStringLiteral("000777"), QStringLiteral("10.0.0.50"), 510}};
    EXPECT_EQ(list.detected, expected);

    // The confirmation is answered Yes. One message per registered instrument follows, in bus
    // order.
    qvtest::ScriptedMessages msgs;
    msgs.expect(QStringLiteral("Deseja cadastrar"), qv::MsgAnswer::Yes)
        .expect(QStringLiteral("QV7200R - 000123"))
        .expect(QStringLiteral("QV2050T - 000777"));
    // The count includes the record that already existed (000123) as well as the new one.
    EXPECT_EQ(registerDetected(*mainDb, *bancos, list), 2);
    EXPECT_TRUE(msgs.allShown());

    // The existing record keeps its location but takes the medium, bus address and gateway
    // location from the list. Its address goes from 1 to 3 and its medium from "S" to "T".
    const EquipDados kept = equip(QStringLiteral("QV7200R"), QStringLiteral("000123"));
    EXPECT_EQ(kept.Localizacao, QStringLiteral("Sala 2"));
    EXPECT_EQ(kept.Meio, QStringLiteral("T"));
    EXPECT_EQ(kept.ender, 3);
    EXPECT_EQ(kept.IP, QStringLiteral("10.0.0.50"));
    EXPECT_EQ(kept.Porta, 510);
    const EquipDados added = equip(QStringLiteral("QV2050T"), QStringLiteral("000777"));
    EXPECT_EQ(added.Protocolo, QStringLiteral("M"));
    EXPECT_EQ(added.Meio, QStringLiteral("T"));
    EXPECT_EQ(added.ender, 7);
    EXPECT_EQ(added.IP, QStringLiteral("10.0.0.50"));
    EXPECT_EQ(added.Porta, 510);
    // This record named the gateway's external location but its instrument was not in the list, so
    // that location is cleared.
    const EquipDados gone = equip(QStringLiteral("QV2050T"), QStringLiteral("000999"));
    EXPECT_EQ(gone.IP, QString());
    EXPECT_EQ(gone.Porta, 0);
    // Each registered instrument gets a database file named by reference and serial in the data
    // folder.
    for (const char* name : {"QV7200R000123.MDB", "QV2050T000777.MDB"}) {
        EXPECT_TRUE(QFile::exists(data.file(QString::fromLatin1(name)))) << name;
    }
}

TEST_F(GatewayQualificationTest, ExternalGatewayIsIdentifiedAndListedAtTheTypedAddress) {
    startGateway({});
    QList<GatewayTarget> targets{externalGateway(QStringLiteral("127.0.0.1"), port)};
    const QString path = data.file(QStringLiteral("ext.txt"));
    // Passing `true` lists the typed external gateway. Its block has no internal-address line, and
    // the typed address is followed by a single space before "PORTA".
    const ListOutcome list = qualification().GeraLista(targets, true, path);
    EXPECT_TRUE(list.listRead);
    EXPECT_TRUE(list.detected.isEmpty());
    const QStringList block{
        QString::fromUtf8("IDENTIFICAÇÃO DO GATEWAY: 004501    - QV4500T  "),
        QString::fromUtf8("ENDEREÇO MAC............: 00-1A-AB-01-02-FF"),
        QStringLiteral("IP PARA ACESSO EXTERNO..: 127.0.0.1 PORTA: %1").arg(port),
        QStringLiteral("EQUIPAMENTOS CONECTADOS.: 0"),
        kRule,
        QString()};
    EXPECT_EQ(fileLines(path), header() + block);
}

TEST_F(GatewayQualificationTest, AGatewayThatDoesNotAnswerIsNeverReportedDone) {
    startGateway({{3, QStringLiteral("QV7200R"), QStringLiteral("000123")}});
    // The recorded entry points at the port where nothing listens, while the started gateway
    // itself stays unused.
    recordGateway(nobodyPort);
    QList<GatewayTarget> targets = registeredGateways(*mainDb);
    GatewayQualification q = qualification();
    qvtest::ScriptedMessages msgs;
    // Every message box that the failures raise is answered Ok.
    msgs.allowAny(qv::MsgAnswer::Ok);
    EXPECT_EQ(q.TestaIPs(targets, false), QList<TestOutcome>{TestOutcome::NoAnswer});
    EXPECT_EQ(q.ResetaLista(targets), RebuildOutcome::Failed);
    const QString path = data.file(QStringLiteral("none.TXT"));
    const ListOutcome list = q.GeraLista(targets, false, path);
    EXPECT_TRUE(list.fileWritten);
    EXPECT_FALSE(list.listRead);
    EXPECT_TRUE(list.detected.isEmpty());
    const QStringList error{QStringLiteral("- ERRO DE LEITURA"), kRule, QString()};
    // The block stops before the instrument count line, and its MAC line is empty because nothing
    // was read. Read-error lines appear both right after the header and after the block.
    QStringList block = gatewayBlock(nobodyPort, 0).mid(0, 4);
    block[1] = QString::fromUtf8("ENDEREÇO MAC............: ");
    EXPECT_EQ(fileLines(path), header() + error + block + error);
}

TEST_F(GatewayQualificationTest, BusyAnswersAndARebuildThatNeverEnds) {
    struct Case {
        const char* faults;
        int rebuildMs;
        RebuildOutcome rebuild;
        TestOutcome test;
    };
    // Busy on the request: the rebuild never started. Still 255 at the time
    // limit: given up.
    const Case cases[] = {
        {"busy*1", 60, RebuildOutcome::Failed, TestOutcome::Busy},
        {"", 60, RebuildOutcome::Rebuilt, TestOutcome::Answered},
        {"", 600000, RebuildOutcome::TimedOut, TestOutcome::Answered},
    };
    // With this limit, a 60 ms rebuild finishes in time (Rebuilt), while a 600000 ms rebuild
    // cannot (TimedOut).
    timing.rebuildLimitMs = 300;
    for (const Case& c : cases) {
        startGateway({}, c.rebuildMs);
        QList<GatewayTarget> targets{externalGateway(QStringLiteral("127.0.0.1"), port)};
        GatewayQualification q = qualification();
        faults(c.faults);
        EXPECT_EQ(q.TestaIPs(targets, false), QList<TestOutcome>{c.test}) << c.faults;
        // The fault set is applied again before the rebuild, so each of the two calls starts under
        // the case's faults.
        faults(c.faults);
        EXPECT_EQ(q.ResetaLista(targets), c.rebuild) << c.faults << " " << c.rebuildMs;
        // Channels opened in this case are closed before `startGateway` replaces the gateway for
        // the next case.
        qv::closeChannels();
    }
}

TEST_F(GatewayQualificationTest, SilentEntriesAndUnknownModelsDoNotHideTheOthers) {
    startGateway({{3, QStringLiteral("QV7200R"), QStringLiteral("000123")},
                  {7, QStringLiteral("QV9999X"), QStringLiteral("000555")},
                  {9, QStringLiteral("QV2050T"), QStringLiteral("000777")}});
    // The kept list names an address where nobody answers any more.
    gateway->unit().setKeptList({3, 5, 7, 9});
    recordGateway(port);
    QList<GatewayTarget> targets = registeredGateways(*mainDb);
    const QString path = data.file(QStringLiteral("rede.TXT"));
    const ListOutcome list = qualification().GeraLista(targets, false, path);
    EXPECT_EQ(list.failures, 1);
    // The unknown model is still detected; it is refused only when registering.
    EXPECT_EQ(list.detected.size(), 3);
    EXPECT_TRUE(list.listedAt.isEmpty());
    const QStringList lines{instrumentLine("QV7200R", "000123", 3),
                            QString::fromUtf8("- ERRO DE LEITURA - ENDEREÇO: 5"),
                            instrumentLine("QV9999X", "000555", 7),
                            instrumentLine("QV2050T", "000777", 9),
                            kRule,
                            QString()};
    EXPECT_EQ(fileLines(path), header() + gatewayBlock(port, 4) + lines);

    // The model the catalogue does not know is refused; the others registered.
    qvtest::ScriptedMessages msgs;
    msgs.expect(QStringLiteral("Deseja cadastrar"), qv::MsgAnswer::Yes)
        .expect(QStringLiteral("QV7200R - 000123"))
        .expect(QStringLiteral("QV9999X"))
        .expect(QStringLiteral("QV2050T - 000777"));
    // The main database held no records before, so the two registered instruments are all it holds
    // afterwards, and the refused model gets no database file.
    EXPECT_EQ(registerDetected(*mainDb, *bancos, list), 2);
    EXPECT_TRUE(msgs.allShown());
    EXPECT_EQ(qv::registry::EquipStore(*mainDb).lista().size(), 2);
    EXPECT_FALSE(QFile::exists(data.file(QStringLiteral("QV9999X000555.MDB"))));

    // Answered No: nothing registered.
    msgs.expect(QStringLiteral("Deseja cadastrar"), qv::MsgAnswer::No);
    EXPECT_EQ(registerDetected(*mainDb, *bancos, list), 0);
}

TEST_F(GatewayQualificationTest, AListFileThatCannotBeCreatedIsReported) {
    startGateway({{3, QStringLiteral("QV7200R"), QStringLiteral("000123")}});
    recordGateway(port);
    QList<GatewayTarget> targets = registeredGateways(*mainDb);
    // The parent folder does not exist, so the file cannot be created. The error message quotes
    // this exact path, and nothing is detected.
    const QString path = data.file(QStringLiteral("missing/rede.TXT"));
    qvtest::ScriptedMessages msgs;
    msgs.expect(QStringLiteral("Erro ao abrir arquivo '") + path + QStringLiteral("'."));
    const ListOutcome list = qualification().GeraLista(targets, false, path);
    EXPECT_FALSE(list.fileWritten);
    EXPECT_TRUE(list.detected.isEmpty());
    EXPECT_TRUE(msgs.allShown());
}

} // namespace
