/*
 * Runs the built qvprog-cli tool's equip command as a child process against each database backend,
 * then checks the registry and the data directory after each run. Adding creates the Equip row and
 * the instrument's own database file; deleting needs --yes and removes both. A deletion that
 * another open transaction keeps from committing changes nothing. Invalid, duplicate or colliding
 * input is refused with status 1 and a message on standard error. A CSV import is applied entirely
 * or not at all. The fixture's own main handle is dropped in SetUp, so only the tool and the
 * short-lived handles in rows() touch the file.
 */
#include "RegistryFixture.h"

#include "core/Texts.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

// status stays -1 only until run() fills it from the process exit code.
struct CliResult {
    int status = -1;
    QString out;
    QString err;
};

class EquipCliCase : public qvtest::RegistryFixture {
protected:
    bool startsPrograms() const override { return true; }
    void SetUp() override {
        RegistryFixture::SetUp();
        mainDb.reset(); // the tool opens the database itself
    }

    // The command line is the server's program arguments, then "equip", the given arguments, and
    // --data pointing at the fixture's data directory. The tool path comes from QV_BUILD_DIR, else
    // the compiled-in build directory. QV_SHARE_DIR hands the share directory to the child. A run
    // that does not finish within 30 s fails the test, but whatever output exists is still
    // returned.
    CliResult run(QStringList args) {
        const QString build =
            qEnvironmentVariable("QV_BUILD_DIR", QStringLiteral(QV_TEST_BUILD_DIR));
        QProcess p;
        p.setProgram(build + QStringLiteral("/src/cli/qvprog-cli"));
        args.prepend(QStringLiteral("equip"));
        args = server.programArguments() + args;
        args << QStringLiteral("--data") << dataDir;
        p.setArguments(args);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_SHARE_DIR"), qv::shareDir());
        p.setProcessEnvironment(env);
        p.start();
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Opens a new handle on each call, so the count reflects only what the tool committed. It
    // returns -1 when the database cannot be opened, and that fails every row expectation.
    qint64 rows() {
        auto db = qv::db::Engine::open(mainPath, false);
        return db ? db->recordCount(QStringLiteral("Equip")) : -1;
    }
};

// Baseline add: a ModBus instrument on the serial medium at address 5 with speed code 3. Its
// series "12.3/4" appears in the file name as "12_3-4", giving QV7200R12_3-4.MDB, the file the
// tests look for.
const QStringList kModbusSerial = {
    QStringLiteral("add"),       QStringLiteral("--ref"),    QStringLiteral("QV7200R"),
    QStringLiteral("--serie"),   QStringLiteral("12.3/4"),   QStringLiteral("--protocol"),
    QStringLiteral("M"),         QStringLiteral("--medium"), QStringLiteral("S"),
    QStringLiteral("--address"), QStringLiteral("5"),        QStringLiteral("--speed"),
    QStringLiteral("3")};

using EquipCliTest = qvtest::OnBothBackends<EquipCliCase>;
// Every TEST_P below runs once per backend, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, EquipCliTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(EquipCliTest, AddCreatesRowAndDatabaseDeleteRemovesBoth) {
    const CliResult add = run(kModbusSerial);
    ASSERT_EQ(add.status, 0) << add.err.toStdString();
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(fileExists(QStringLiteral("QV7200R12_3-4.MDB")));

    const CliResult list = run({QStringLiteral("list")});
    EXPECT_EQ(list.status, 0);
    // list prints tab-separated fields in the order Ref, Serie, Protocolo, ender, Meio, Taxa,
    // matching the kModbusSerial values.
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("QV7200R\t12.3/4\tM\t5\tS\t3\t")))
        << list.out.toStdString();

    // Without --yes the confirmation is not given: nothing changes.
    CliResult del =
        run({QStringLiteral("delete"), QStringLiteral("--ref"), QStringLiteral("QV7200R"),
             QStringLiteral("--serie"), QStringLiteral("12.3/4")});
    // Status 1 with the row still present shows the refusal happened before any change.
    EXPECT_EQ(del.status, 1);
    EXPECT_EQ(rows(), 1);
    del = run({QStringLiteral("delete"), QStringLiteral("--ref"), QStringLiteral("QV7200R"),
               QStringLiteral("--serie"), QStringLiteral("12.3/4"), QStringLiteral("--yes")});
    ASSERT_EQ(del.status, 0) << del.err.toStdString();
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R12_3-4.MDB")));
}

TEST_P(EquipCliTest, DeleteThatDoesNotCommitKeepsTheDatabase) {
    ASSERT_EQ(run(kModbusSerial).status, 0);
    // Another workstation reading the registry keeps the deletion from committing.
    auto reader = qv::db::Engine::open(mainPath, false);
    // The reader holds an open transaction that has read the Equip table while the tool tries to
    // delete.
    ASSERT_TRUE(reader && reader->beginTrans());
    ASSERT_EQ(reader->scalar(QStringLiteral("SELECT COUNT(*) FROM Equip")).toInt(), 1);
    if (onServer()) {
        // Readers never block a writer on the server: there the other
        // workstation is editing the row.
        ASSERT_TRUE(reader->execute(QStringLiteral("UPDATE Equip SET Ref=Ref")));
    }
    const QStringList del = {QStringLiteral("delete"),  QStringLiteral("--ref"),
                             QStringLiteral("QV7200R"), QStringLiteral("--serie"),
                             QStringLiteral("12.3/4"),  QStringLiteral("--yes")};
    CliResult r = run(del);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(qv::Texto(6865))) << r.err.toStdString();
    // Rolling back and closing the reader releases it; the same delete run again must then
    // succeed.
    reader->rollback();
    reader.reset();
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(fileExists(QStringLiteral("QV7200R12_3-4.MDB")));
    r = run(del);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R12_3-4.MDB")));
}

TEST_P(EquipCliTest, RefusalsChangeNothing) {
    struct Case {
        QStringList replace; // option, value pairs replacing the defaults
        QString message;
    };
    const Case cases[] = {
        {{QStringLiteral("--address"), QStringLiteral("0")}, QStringLiteral("ENDEREÇO inválido")},
        {{QStringLiteral("--medium"), QStringLiteral("T"), QStringLiteral("--ip"),
          QStringLiteral("1.")},
         qv::Texto(9788)},
        {{QStringLiteral("--medium"), QStringLiteral("G"), QStringLiteral("--port"),
          QStringLiteral("502")},
         qv::Texto(9850)},
        {{QStringLiteral("--location"), QStringLiteral("a|b")}, qv::Texto(9853)},
        {{QStringLiteral("--ref"), QStringLiteral("NOPE")}, QStringLiteral("catalogue")},
        {{QStringLiteral("--protocol"), QStringLiteral("S"), QStringLiteral("--medium"),
          QStringLiteral("T")},
         QStringLiteral("serial medium only")},
    };
    for (const Case& c : cases) {
        QStringList args = kModbusSerial;
        // Each option/value pair overwrites the value after an option already present, or is
        // appended when absent. For example, --medium T with --ip 1. changes S to T and adds --ip
        // 1.
        for (int i = 0; i + 1 < c.replace.size(); i += 2) {
            const qsizetype at = args.indexOf(c.replace.at(i));
            if (at >= 0) {
                args[at + 1] = c.replace.at(i + 1);
            } else {
                args << c.replace.at(i) << c.replace.at(i + 1);
            }
        }
        const CliResult r = run(args);
        EXPECT_EQ(r.status, 1) << c.message.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    // No refused add left a row or a database file behind.
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(fileExists(QStringLiteral("QV7200R12_3-4.MDB")));
}

TEST_P(EquipCliTest, DuplicateAndCollidingSerialRefused) {
    ASSERT_EQ(run(kModbusSerial).status, 0);
    CliResult r = run(kModbusSerial);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(qv::Texto(6870))) << r.err.toStdString();
    QStringList colliding = kModbusSerial;
    // Index 4 holds the serial value. "12_3-4" is a distinct serial but maps to the same file name
    // as "12.3/4", so it is refused with the 9992 text.
    colliding[4] = QStringLiteral("12_3-4"); // same database file name
    r = run(colliding);
    EXPECT_EQ(r.status, 1);
    // The trimmed text is matched, so surrounding whitespace in the message text cannot stop the
    // match.
    EXPECT_TRUE(r.err.contains(qv::Texto(9992).trimmed())) << r.err.toStdString();
    EXPECT_EQ(rows(), 1);
}

TEST_P(EquipCliTest, ImportIsAllOrNothing) {
    const QString csv = dir.file(QStringLiteral("site.csv"));
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The third row has ModBus address 0, which is invalid. The whole import must fail, and
        // neither of the two valid rows nor the QV7300R2 file may remain.
        f.write("Ref,Serie,Protocolo,ender,Meio,IP,Porta,Localizacao\n"
                "QV7200R,1,M,1,T,10.0.0.5,502,\"Sala 1, painel\"\n"
                "QV7300R,2,S,0,S,,0,Subestação\n"
                "QV7200R,3,M,0,S,,0,bad address\n");
    }
    CliResult r = run({QStringLiteral("import"), csv});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("ENDEREÇO"))) << r.err.toStdString();
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(fileExists(QStringLiteral("QV7300R2.MDB")));

    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The quoted Localizacao keeps its comma as part of the value, which the list check below
        // relies on.
        f.write("Ref,Serie,Protocolo,ender,Meio,IP,Porta,Localizacao\n"
                "QV7200R,1,M,1,T,10.0.0.5,502,\"Sala 1, painel\"\n"
                "QV7300R,2,S,0,S,,0,Subestação\n");
    }
    r = run({QStringLiteral("import"), csv});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(fileExists(QStringLiteral("QV7200R1.MDB")));
    EXPECT_TRUE(fileExists(QStringLiteral("QV7300R2.MDB")));
    const CliResult list = run({QStringLiteral("list")});
    EXPECT_TRUE(list.out.contains(QStringLiteral("Sala 1, painel")));
    // The model's fixed speed was taken.
    EXPECT_TRUE(list.out.contains(QStringLiteral("QV7300R\t2\tS\t0\tS\t2\t")))
        << list.out.toStdString();
}

TEST_P(EquipCliTest, UnknownFieldInImportRefused) {
    const QString csv = dir.file(QStringLiteral("bad.csv"));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A header column the tool does not know refuses the import, and the message names that
    // column.
    f.write("Ref,Serie,Nonsense\nQV7200R,1,x\n");
    f.close();
    const CliResult r = run({QStringLiteral("import"), csv});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Nonsense")));
}

} // namespace
