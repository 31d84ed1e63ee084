// Exports checked from outside: the fixed-width text byte for byte against
// files worked out by hand, the CSV read back by Python's csv module and the
// workbook's sheet read by Python's zipfile and XML parser; from a file and
// from the database server alike.
#include "consultation/GridExport.h"
#include "consultation/GridQuery.h"
#include "consultation/GridTestSupport.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/SqlValues.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace qv::consultation;

// Each test gets a fresh instrument database file in its own temporary folder, on the backend
// chosen for the run.
class GridExportCase : public qvtest::BackendTest {
protected:
    void SetUp() override {
        QV_SELECT_BACKEND();
        m_path = m_dir.file(QStringLiteral("QV7450R2.MDB"));
        m_db = gridtest::newInstrumentDb(m_path);
        ASSERT_TRUE(m_db);
    }

    // The values follow the eight listed columns in order; a failed insert reports the engine's
    // last error.
    void insert(const QVariantList& values) {
        ASSERT_TRUE(m_db->execute(QStringLiteral("INSERT INTO Medidas(Cliente,Data,Codigo,Freq,Vr,"
                                                 "FPr,Modo,Ligacao) VALUES(?,?,?,?,?,?,?,?)"),
                                  values))
            << qPrintable(qv::db::lastError().description);
    }

    // The three rows are fifteen minutes apart and between them cover an empty and a set client, a
    // null Freq, a null Modo, a negative FPr and an empty Ligacao.
    void insertThree() {
        insert({QString(), QStringLiteral("2026-03-01 08:00:00"), QStringLiteral("01"), 60.0, 220.1,
                0.95, 1, QStringLiteral("Y")});
        insert({QStringLiteral("A00"), QStringLiteral("2026-03-01 08:15:00"), QStringLiteral("51"),
                59.9, 127.25, -0.5, QVariant(), QString()});
        insert({QString(), QStringLiteral("2026-03-01 08:30:00"), QStringLiteral("01"), QVariant(),
                219.75, 1.0, 2, QStringLiteral("D")});
    }

    // Ordering by Data then Codigo puts these rows in insert order, since each of them has a
    // different Data.
    static GridQuery medidas(const QStringList& fields) {
        GridQuery q;
        q.table = QStringLiteral("Medidas");
        q.fields = fields;
        q.orderBy = {QStringLiteral("Data"), QStringLiteral("Codigo")};
        return q;
    }

    // Writes into a memory buffer. EXPECT rather than ASSERT lets the bytes written so far be
    // returned even when the export fails, and the result is copied out only when r is given.
    QByteArray exported(const GridQuery& q, ExportOptions o, ExportResult* r = nullptr) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ExportResult result;
        EXPECT_TRUE(exportRows(*m_db, q, out, o, &result))
            << qPrintable(qv::db::lastError().description);
        if (r != nullptr) {
            *r = result;
        }
        return out.data();
    }

    // Rows of a file as an independent reader sees them (a Python script
    // printing JSON).
    QJsonArray readWithPython(const QByteArray& script, const QByteArray& data) {
        // Every call overwrites the same file, so each script reads only the data just passed.
        const QString file = m_dir.file(QStringLiteral("data.bin"));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        bool ok = false;
        const QByteArray json =
            gridtest::run(QStringLiteral("python3"), {QStringLiteral("-c"), script, file}, &ok);
        EXPECT_TRUE(ok) << json.constData();
        return QJsonDocument::fromJson(json).array();
    }

    qvtest::TempDir m_dir;
    QString m_path;
    std::unique_ptr<qv::db::Database> m_db;
};

using GridExportTest = qvtest::OnBothBackends<GridExportCase>;
INSTANTIATE_TEST_SUITE_P(Backends, GridExportTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(GridExportTest, FixedWidthTextIsByteIdenticalToTheHandWorkedFiles) {
    insertThree();
    ExportOptions o;
    o.format = ExportFormat::Text;
    // A comma decimal is what the hand-worked golden file was written with.
    o.decimal = ',';
    ExportResult r;
    const QByteArray text = exported(
        medidas({"Cliente", "Data", "Codigo", "Freq", "Vr", "FPr", "Modo", "Ligacao"}), o, &r);
    EXPECT_EQ(r.rows, 3);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(text, gridtest::readAll(QStringLiteral(QV_GOLDEN_DIR "/medidas.txt")));

    // A table of every other kind of field: memo, long, date without a time
    // mask, yes/no and a short text, in row order.
    qv::db::TableDef t;
    t.name = QStringLiteral("Notas");
    // The size defaults to 0 for field types that take no length; only the short text field gives
    // one.
    const auto field = [](const char* name, int type, int size = 0) {
        qv::db::FieldDef f;
        f.name = QLatin1String(name);
        f.type = type;
        f.size = size;
        return f;
    };
    t.fields = {field("Texto", qv::db::dbMemo), field("Valor", qv::db::dbLong),
                field("Quando", qv::db::dbDate), field("Ok", qv::db::dbBoolean),
                field("Nome", qv::db::dbText, 5)};
    ASSERT_TRUE(m_db->createTable(t)) << qPrintable(qv::db::lastError().description);
    // Two rows go in one statement. The second has a non-ASCII memo and nulls in every other
    // column except Ok, which is 0.
    ASSERT_TRUE(m_db->execute(QStringLiteral("INSERT INTO Notas VALUES(?,?,?,?,?),(?,?,?,?,?)"),
                              {QStringLiteral("linha um\r\nlinha dois e mais texto longo"), 42,
                               QStringLiteral("2026-03-01 10:11:12"), 1, QStringLiteral("Ana"),
                               QStringLiteral("é"), QVariant(), QVariant(), 0, QVariant()}));
    GridQuery notas;
    notas.table = QStringLiteral("Notas");
    // The second golden file was worked out with a point decimal.
    o.decimal = '.';
    EXPECT_EQ(exported(notas, o), gridtest::readAll(QStringLiteral(QV_GOLDEN_DIR "/notas.txt")));
}

TEST_P(GridExportTest, ANumberWiderThanItsColumnWidensTheColumnInsteadOfLosingItsFirstDigits) {
    // These inserts leave Cr unset; the updates below give one row a value with more digits than
    // the column's usual width and the other a short one.
    insert({QString(), QStringLiteral("2026-03-01 08:00:00"), QStringLiteral("01"), 0.0, 0.0, 0.0,
            1, QString()});
    insert({QString(), QStringLiteral("2026-03-01 08:15:00"), QStringLiteral("01"), 0.0, 0.0, 0.0,
            1, QString()});
    ASSERT_TRUE(m_db->execute(QStringLiteral("UPDATE Medidas SET Cr=? WHERE Data=?"),
                              {-0.12345679, QStringLiteral("2026-03-01 08:00:00")}));
    ASSERT_TRUE(m_db->execute(QStringLiteral("UPDATE Medidas SET Cr=? WHERE Data=?"),
                              {5.5, QStringLiteral("2026-03-01 08:15:00")}));
    ExportOptions o;
    o.format = ExportFormat::Text;
    EXPECT_EQ(exported(medidas({"Data", "Cr"}), o),
              gridtest::readAll(QStringLiteral(QV_GOLDEN_DIR "/wide.txt")));
}

TEST_P(GridExportTest, CsvReadBackByPythonGivesTheStoredValues) {
    insertThree();
    // A client code holding the separator and a quote.
    ASSERT_TRUE(m_db->execute(QStringLiteral("UPDATE Medidas SET Cliente=? WHERE Codigo='51'"),
                              {QStringLiteral("a;\"")}));
    // The script reads with ';' as the delimiter, since the comma is the decimal here. newline=''
    // lets the csv module handle the quoted fields itself.
    const QByteArray script = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f, delimiter=';'))))
)";
    ExportOptions o;
    o.format = ExportFormat::Csv;
    o.decimal = ',';
    // These headers replace the field names in the first row, non-ASCII characters included.
    o.headers = {QStringLiteral("Cliente"), QStringLiteral("Data"), QStringLiteral("Tensão R"),
                 QStringLiteral("Fat.Pot. R")};
    const QJsonArray rows =
        readWithPython(script, exported(medidas({"Cliente", "Data", "Vr", "FPr"}), o));
    // Numbers carry the comma decimal and no trailing zeros, so 1.0 reads back as "1".
    const QList<QStringList> expected = {
        {"Cliente", "Data", "Tensão R", "Fat.Pot. R"},
        {"", "2026-03-01 08:00:00", "220,1", "0,95"},
        {"a;\"", "2026-03-01 08:15:00", "127,25", "-0,5"},
        {"", "2026-03-01 08:30:00", "219,75", "1"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QStringList got;
        for (const QJsonValue& v : rows.at(i).toArray()) {
            got << v.toString();
        }
        EXPECT_EQ(got, expected.at(i)) << "row " << i;
    }
}

TEST_P(GridExportTest, TheWorkbooksSheetHoldsTheHeaderNumbersTextsAndDates) {
    insertThree();
    // Text cells may be inline or shared strings, and any other cell is read as a number. The
    // column letter is the cell reference with its row digits stripped.
    const QByteArray script = R"(
import json, sys, zipfile, xml.etree.ElementTree as ET
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
z = zipfile.ZipFile(sys.argv[1])
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns):
        shared.append(''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])))
out = []
for row in ET.fromstring(z.read('xl/worksheets/sheet1.xml')).iter('{%s}row' % ns['m']):
    cells = {}
    for c in row.findall('m:c', ns):
        t = c.get('t')
        if t == 'inlineStr':
            v = ''.join(x.text or '' for x in c.iter('{%s}t' % ns['m']))
        elif t == 's':
            v = shared[int(c.find('m:v', ns).text)]
        else:
            v = float(c.find('m:v', ns).text)
        cells[c.get('r').rstrip('0123456789')] = v
    out.append(cells)
print(json.dumps(out))
)";
    ExportOptions o;
    o.format = ExportFormat::Xlsx;
    o.headers = {QStringLiteral("Data"), QStringLiteral("Ocorrência"), QStringLiteral("Tensão R")};
    const QJsonArray rows = readWithPython(script, exported(medidas({"Data", "Codigo", "Vr"}), o));
    // One header row and the three data rows.
    ASSERT_EQ(rows.size(), 4);
    const QJsonObject header = rows.at(0).toObject();
    EXPECT_EQ(header.value(QStringLiteral("A")).toString(), QStringLiteral("Data"));
    EXPECT_EQ(header.value(QStringLiteral("B")).toString(), QStringLiteral("Ocorrência"));
    EXPECT_EQ(header.value(QStringLiteral("C")).toString(), QStringLiteral("Tensão R"));
    // 2026-03-01 08:15 as a spreadsheet serial day: 46082 days after 1899-12-30.
    const QJsonObject second = rows.at(2).toObject();
    // The time of day is 8.25 hours out of 24, added to the day count as a fraction.
    EXPECT_DOUBLE_EQ(second.value(QStringLiteral("A")).toDouble(), 46082.0 + 8.25 / 24.0);
    // Codigo is text, so "51" stays a string cell instead of becoming a number.
    EXPECT_EQ(second.value(QStringLiteral("B")).toString(), QStringLiteral("51"));
    EXPECT_EQ(second.value(QStringLiteral("C")).toDouble(), 127.25);
    EXPECT_EQ(rows.at(1).toObject().value(QStringLiteral("C")).toDouble(), 220.1);
}

TEST_P(GridExportTest, ACancelledExportKeepsTheRowsWrittenSoFar) {
    // One transaction around the 3000 inserts.
    ASSERT_TRUE(m_db->beginTrans());
    for (int i = 0; i < 3000; ++i) {
        insert({QString(),
                qv::db::sql::dateText(QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i * 60)),
                QStringLiteral("01"), 60.0, 220.0, 1.0, 1, QString()});
    }
    ASSERT_TRUE(m_db->commitTrans());
    for (const ExportFormat f : {ExportFormat::Text, ExportFormat::Csv}) {
        ExportOptions o;
        o.format = f;
        qint64 seen = -1;
        // Returning false cancels the export at the first progress report, and seen keeps the
        // count of rows written at that moment.
        o.progress = [&seen](qint64 done) {
            seen = done;
            return false;
        };
        ExportResult r;
        const QByteArray out = exported(medidas({"Data", "Vr"}), o, &r);
        EXPECT_TRUE(r.cancelled);
        // The rows reported must match what progress last saw, and cancelling must stop the export
        // before all 3000 rows are written.
        EXPECT_EQ(r.rows, seen);
        EXPECT_LT(r.rows, 3000);
        // Every written line ends in CR LF; CSV adds a header line and the text format has none.
        EXPECT_EQ(out.count("\r\n"), r.rows + (f == ExportFormat::Csv ? 1 : 0));
    }
}

} // namespace
