/*
 * Checks the text table, a tab-separated file of id, Portuguese text and Spanish text.
 * loadTextTable reads it into a global table with Portuguese at the id and Spanish at id plus
 * 30000, and Texto picks the set by the language offset. Some tests parse the file directly to
 * check its format; others compare the loaded texts with the file. One test scans the program's
 * sources so that every numeric id passed to Texto has a row. The fixture reloads the shipped
 * table and resets the offset to 0 around each test, since both are shared state.
 */
#include "SourceDataDir.h"
#include "core/Paths.h"
#include "core/Texts.h"
#include "support/TempDir.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <gtest/gtest.h>

#include <utility>

namespace {

// Ids the Spanish set has never had a text for.
const QSet<int> kNoSpanish = {4142, 4143, 9715, 9716, 9717};

QString tablePath() {
    return qv::shareFile(QStringLiteral("texts/texts.tsv"));
}

// One data line: its 1-based line number for messages, the parsed id, and all tab-separated
// columns. The columns are kept even when their count is wrong, so the format test can report it.
struct Row {
    int line;
    int id;
    QStringList cols;
};

// Skips blank lines and lines starting with '#'. An id that is not a number is reported, but the
// row is still kept with id 0.
QList<Row> readRows() {
    QFile f(tablePath());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(tablePath());
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    QList<Row> rows;
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        bool ok = false;
        const QStringList cols = line.split(u'\t');
        const int id = cols.value(0).toInt(&ok);
        EXPECT_TRUE(ok) << "line " << lineNo << ": id is not a number";
        rows.append({lineNo, id, cols});
    }
    return rows;
}

class TextTable : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(qv::loadTextTable(tablePath(), &error)) << qPrintable(error);
        qv::setLanguageOffset(0);
    }
    void TearDown() override { qv::setLanguageOffset(0); }
};

TEST_F(TextTable, FileIsWellFormedSortedAndWithoutDuplicates) {
    const QList<Row> rows = readRows();
    ASSERT_GT(rows.size(), 500);
    QSet<int> seen;
    int previous = -1;
    for (const Row& r : rows) {
        EXPECT_EQ(r.cols.size(), 3) << "line " << r.line << " (id " << r.id << ")";
        // Ids must stay below 30000, since the Spanish copy of each is stored at id plus 30000.
        EXPECT_TRUE(r.id > 0 && r.id < 30000) << "line " << r.line;
        EXPECT_FALSE(seen.contains(r.id)) << "id " << r.id << " twice (line " << r.line << ")";
        // Strictly increasing ids also rule out duplicates; the set check names the duplicate
        // directly.
        EXPECT_GT(r.id, previous) << "line " << r.line << " out of order";
        EXPECT_FALSE(r.cols.value(1).isEmpty()) << "id " << r.id << " has no Portuguese text";
        seen.insert(r.id);
        previous = r.id;
    }
}

TEST_F(TextTable, EveryIdLoadsInBothLanguages) {
    for (const Row& r : readRows()) {
        EXPECT_TRUE(qv::hasText(r.id)) << r.id;
        // Ids in kNoSpanish may lack a Spanish text; every other id must load one that is not
        // empty.
        if (!kNoSpanish.contains(r.id)) {
            EXPECT_TRUE(qv::hasText(r.id + 30000)) << "id " << r.id << " has no Spanish text";
            EXPECT_FALSE(qv::rawText(r.id + 30000).isEmpty()) << r.id;
        }
    }
}

TEST_F(TextTable, SpanishKeepsTheEdgeBlanksAndAcceleratorsOfThePortuguese) {
    // Many texts are joined with others or with values ("Erro na Linha " + n);
    // a translation that drops an edge blank glues words together, and one that
    // loses its "&" loses the menu's keyboard accelerator.
    const auto edges = [](const QString& t) {
        return std::pair{t.startsWith(u' '), t.endsWith(u' ')};
    };
    for (const Row& r : readRows()) {
        // Rows with no Spanish text have nothing to compare.
        if (r.cols.size() < 3 || r.cols.at(2).isEmpty()) {
            continue;
        }
        const QString pt = qv::rawText(r.id);
        const QString es = qv::rawText(r.id + 30000);
        // Compares a pair of flags, leading blank and trailing blank, so a blank moved from one
        // edge to the other still fails.
        EXPECT_EQ(edges(pt), edges(es)) << "id " << r.id;
        EXPECT_EQ(pt.count(u'&'), es.count(u'&')) << "id " << r.id;
    }
}

TEST_F(TextTable, LanguageOffsetSelectsTheSet) {
    struct Case {
        int id;
        const char* portuguese;
        const char* spanish;
    };
    // Texto adds the offset to the id: with 0 the Portuguese text comes back, with 30000 the
    // Spanish one.
    const Case cases[] = {
        {330, "Atenção", "Atención"},
        {9385, "Não foi possível abrir arquivo ", "No fue posible abrir el archivo "},
        {6305, "&Arquivo", "&Archivo"},
        {7515, "Não foi possível abrir/criar banco de dados: ",
         "No fue posible abrir/crear la base de datos: "},
        {9505, " (Navegando/Consultando)", " (Navegando/Consultando)"},
    };
    for (const Case& c : cases) {
        qv::setLanguageOffset(0);
        EXPECT_EQ(qv::Texto(c.id), QString::fromUtf8(c.portuguese)) << c.id;
        qv::setLanguageOffset(30000);
        EXPECT_EQ(qv::Texto(c.id), QString::fromUtf8(c.spanish)) << c.id;
    }
}

// Text 9774 is used as a key name, so both language sets must give the same text.
TEST_F(TextTable, GatewayPortKeyIsTheSameInBothLanguages) {
    qv::setLanguageOffset(0);
    EXPECT_EQ(qv::Texto(9774), "PORTA");
    qv::setLanguageOffset(30000);
    EXPECT_EQ(qv::Texto(9774), "PORTA");
}

TEST_F(TextTable, EscapesAndBlanksSurviveLoading) {
    // Texts that are joined with others keep their edge blanks; the type-name
    // list is twelve names of exactly eight characters.
    EXPECT_TRUE(qv::rawText(9300).startsWith(u' '));
    EXPECT_TRUE(qv::rawText(2650).endsWith(u' '));
    EXPECT_TRUE(qv::rawText(30000 + 2650).endsWith(u' '));
    // Twelve names of eight characters make 96; the tenth name starts at 8 × 9 = 72.
    EXPECT_EQ(qv::rawText(4010).size(), 96);
    EXPECT_EQ(qv::rawText(4010).mid(8 * 9, 8), "Texto   ");
    EXPECT_EQ(qv::rawText(30000 + 4010).size(), 96);
    // Loading must leave a backslash in text 450.
    EXPECT_TRUE(qv::rawText(450).contains(u'\\'));
}

TEST_F(TextTable, EveryIdTheCodeUsesIsInTheTable) {
    // Scans the source tree, so an id added to the code without its text fails
    // here rather than showing an empty message box. Both branches of a
    // conditional argument count ("Texto(repair ? 9370 : 9380)" uses two ids).
    const QString srcDir = QStringLiteral(QV_SOURCE_DATA_DIR) + QStringLiteral("/../src");
    ASSERT_TRUE(QFile::exists(srcDir));
    // Captures the whole argument of each Texto call, allowing one level of nested parentheses;
    // "Texto(f(a) ? 1 : 2)" captures "f(a) ? 1 : 2".
    const QRegularExpression call(QStringLiteral(R"(\bTexto\s*\(((?:[^()]|\([^()]*\))*)\))"));
    // A number that is the whole argument or a branch of a conditional ("a ? 1 : 2").
    const QRegularExpression number(QStringLiteral(R"((?:^|[?:(])\s*(\d+)\s*(?=$|[:)]))"));
    QDirIterator it(srcDir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int uses = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
        const QString text = QString::fromUtf8(f.readAll());
        auto calls = call.globalMatch(text);
        while (calls.hasNext()) {
            const auto c = calls.next();
            // The line number is the count of newlines before the call's start, plus one, for the
            // failure message.
            const int line = int(text.left(c.capturedStart()).count(u'\n')) + 1;
            auto numbers = number.globalMatch(c.captured(1));
            while (numbers.hasNext()) {
                const int id = numbers.next().captured(1).toInt();
                if (id == 30000) {
                    continue; // the language offset itself
                }
                ++uses;
                // id % 30000 maps an explicit Spanish id back to its base id, so an argument of
                // 32650 is checked as 2650.
                EXPECT_TRUE(qv::hasText(id % 30000))
                    << qPrintable(c.captured(0)) << " at " << qPrintable(path) << ":" << line
                    << ": id " << id << " has no line in the text table";
            }
        }
    }
    // Guards against a pattern or path that matches nothing, which would let the loop pass without
    // checking anything.
    EXPECT_GT(uses, 0);
}

// Writes a small table: id 1 has an empty Spanish column, id 3 has an escaped newline and tab, and
// id 4 is absent.
TEST_F(TextTable, MissingSpanishFallsBackToPortuguese) {
    qvtest::TempDir dir;
    const QString path = dir.file("texts.tsv");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# comment\n1\tUm\t\n2\tDois\tDos\n3\tA\\nB\tC\\tD\n");
    }
    ASSERT_TRUE(qv::loadTextTable(path));
    qv::setLanguageOffset(30000);
    // With the Spanish set chosen, an empty Spanish text falls back to Portuguese, and an id with
    // no row gives an empty text.
    EXPECT_EQ(qv::Texto(1), "Um");
    EXPECT_EQ(qv::Texto(2), "Dos");
    EXPECT_EQ(qv::Texto(3), "C\tD");
    EXPECT_EQ(qv::Texto(4), "");
    qv::setLanguageOffset(0);
    EXPECT_EQ(qv::Texto(3), "A\nB");
    // Reloads the shipped table so the global state matches what the fixture loaded, for whatever
    // runs next.
    ASSERT_TRUE(qv::loadTextTable(tablePath()));
}

} // namespace
