/*
 * Tests the rules behind the run specification dialog: location checking, reading a client code
 * out of a selector line, picking the next free client code and checking a client name's length.
 * Then, on both database backends through ClientesFixture, it adds and finds clients and locates
 * the first run still lacking a valid client or location.
 */
#include "ClientesFixture.h"

#include "collection/RunSpecificationRules.h"
#include "database/engine/EngineError.h"
#include "database/records/SelRegistro.h"

#include <gtest/gtest.h>

using qv::collection::ClientNameCheck;
using qv::collection::LocationCheck;

namespace {

TEST(RunSpecificationRules, LocationCheck) {
    struct Case {
        QString location;
        LocationCheck expected;
    };
    // The cases pin the rules. At most 14 characters, measured before anything else. Letters,
    // digits, spaces, '-', '_' and '.' pass, and so do codes 192 to 253. Characters such as '#',
    // '/', quote and '{' fail. "Sala #2 / ?!'{" is exactly 14 characters, so it fails on
    // characters rather than length.
    const Case cases[] = {
        {QString(), LocationCheck::Empty},
        {QStringLiteral("Loja 1"), LocationCheck::Valid},
        {QStringLiteral("Sub-estacao_2."), LocationCheck::Valid}, // 14 characters
        {QStringLiteral("Sub-estacao_2.b"), LocationCheck::TooLong},
        {QStringLiteral("Sala #2 / ?!'{"), LocationCheck::InvalidCharacters},
        {QStringLiteral("Sala#2"), LocationCheck::InvalidCharacters},
        {QStringLiteral("O'Brien"), LocationCheck::InvalidCharacters},
        {QStringLiteral("a/b"), LocationCheck::InvalidCharacters},
        {QStringLiteral("São João Ýý"), LocationCheck::Valid},   // 192..253
        {QString(QChar(191)), LocationCheck::InvalidCharacters}, // just below the accents
        {QString(QChar(254)), LocationCheck::InvalidCharacters}, // just above them
        {QStringLiteral("Ação ÀÉÍÓÚÇ"), LocationCheck::Valid},
        // Length is checked before the characters.
        {QString(15, u'#'), LocationCheck::TooLong},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::collection::checkLocation(c.location), c.expected) << qPrintable(c.location);
    }
}

TEST(RunSpecificationRules, CodeFromSelectorLine) {
    struct Case {
        QString line;
        QString code;
    };
    // The code is the text inside the parentheses with blanks trimmed ("X (7  )" gives "7"). A
    // bare "042)" still yields 042, an empty line yields empty text, and the kNenhum line maps to
    // "***".
    const Case cases[] = {
        {QStringLiteral("Ana Lima                                 (001)"), QStringLiteral("001")},
        {qv::records::kNenhum, QStringLiteral("***")},
        {QStringLiteral("042)"), QStringLiteral("042")}, // as the new-client question returns it
        {QStringLiteral("X (7  )"), QStringLiteral("7")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::collection::codeFromSelectorLine(c.line), c.code) << qPrintable(c.line);
    }
}

TEST(RunSpecificationRules, NextClientCode) {
    QStringList all;
    // Every three-digit code from 001 to 999, used to test a full table and one with a single gap.
    for (int i = 1; i <= 999; ++i) {
        all << QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
    }
    QStringList allButSeven = all;
    allButSeven.removeAll(QStringLiteral("007"));
    struct Case {
        const char* name;
        QStringList codes;
        QString next;
    };
    // Normally the result is the highest numeric code plus one, padded to three digits, ignoring
    // non-numbers and trimming blanks (" 7 " gives 008). Once 999 is taken, the lowest free code
    // wins instead, and a full table gives empty text.
    const Case cases[] = {
        {"empty table", {}, QStringLiteral("001")},
        {"only 000", {QStringLiteral("000")}, QStringLiteral("001")},
        {"highest, not last listed",
         {QStringLiteral("005"), QStringLiteral("002")},
         QStringLiteral("006")},
        {"codes that are not numbers are skipped",
         {QStringLiteral("009"), QStringLiteral("ABC"), QStringLiteral("A00")},
         QStringLiteral("010")},
        {"blanks around a code", {QStringLiteral(" 7 ")}, QStringLiteral("008")},
        {"past 999 the lowest free code",
         {QStringLiteral("999"), QStringLiteral("001")},
         QStringLiteral("002")},
        {"a gap below 999", allButSeven, QStringLiteral("007")},
        {"every code taken", all, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::collection::nextClientCode(c.codes), c.next) << c.name;
    }
}

TEST(RunSpecificationRules, ClientNameCheck) {
    struct Case {
        int length;
        int fieldSize;
        ClientNameCheck expected;
    };
    // With a 50-character field the limit is 50. A field size of 0 and one of 255 both give a
    // limit of 53, so 53 passes and 54 is too long.
    const Case cases[] = {
        {0, 50, ClientNameCheck::Empty},     {1, 50, ClientNameCheck::Valid},
        {50, 50, ClientNameCheck::Valid},    {51, 50, ClientNameCheck::TooLong},
        {53, 0, ClientNameCheck::Valid},     {54, 0, ClientNameCheck::TooLong},
        {54, 255, ClientNameCheck::TooLong}, {53, 255, ClientNameCheck::Valid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::collection::checkClientName(QString(c.length, u'n'), c.fieldSize), c.expected)
            << c.length << " in " << c.fieldSize;
    }
}

using ClientesTest = qvtest::OnBothBackends<qvtest::ClientesFixture>;
INSTANTIATE_TEST_SUITE_P(Backends, ClientesTest, qvtest::bothBackends(), qvtest::backendName);

TEST_P(ClientesTest, NewClientsTakeTheNextCodeAndKeepTheirNameVerbatim) {
    // The shipped schema sizes Clientes.nome at 50 characters.
    EXPECT_EQ(qv::collection::clientNameFieldSize(*mainDb), 50);
    QString code;
    // The name goes in with its apostrophe, semicolon and SQL words intact, and reads back
    // identical.
    ASSERT_TRUE(
        qv::collection::addClient(*mainDb, QStringLiteral("D'Ávila; DROP TABLE Clientes"), &code));
    EXPECT_EQ(code, QStringLiteral("001"));
    EXPECT_EQ(clientName(QStringLiteral("001")), QStringLiteral("D'Ávila; DROP TABLE Clientes"));
    // With 017 inserted directly, the next added client gets 018: highest code plus one, not row
    // count plus one.
    addClient(QStringLiteral("017"), QStringLiteral("Posto Central"));
    ASSERT_TRUE(qv::collection::addClient(*mainDb, QStringLiteral("Loja"), &code));
    EXPECT_EQ(code, QStringLiteral("018"));
    EXPECT_EQ(mainDb->recordCount(QStringLiteral("Clientes")), 3);

    QString name;
    EXPECT_TRUE(qv::collection::findClient(*mainDb, QStringLiteral("017"), &name));
    EXPECT_EQ(name, QStringLiteral("Posto Central"));
    EXPECT_FALSE(qv::collection::findClient(*mainDb, QStringLiteral("A01"), &name));
    // A missing code makes findClient return false while the engine's error number stays 0.
    EXPECT_EQ(qv::db::lastError().number, 0); // absent, not an engine failure
}

TEST_P(ClientesTest, NewClientRefusedWhenTheNameDoesNotFit) {
    QString code;
    // 51 characters exceed the 50-character field. The client is refused with FieldTooSmall and no
    // row is written.
    EXPECT_FALSE(qv::collection::addClient(*mainDb, QString(51, u'n'), &code));
    EXPECT_EQ(qv::db::lastError().number, qv::db::err::FieldTooSmall);
    EXPECT_EQ(mainDb->recordCount(QStringLiteral("Clientes")), 0);
}

TEST_P(ClientesTest, FirstIncompleteRun) {
    addClient(QStringLiteral("001"), QStringLiteral("Ana Lima"));
    using Runs = QList<qv::collection::RunSpecification>;
    // assigned builds run A01 on day 2 with the given client and location. discarded gives it
    // "***" and no location.
    const auto assigned = [](const QString& client, const QString& location) {
        auto r = run(QStringLiteral("A01"), 2, location);
        r.client = client;
        return r;
    };
    const auto discarded = assigned(QStringLiteral("***"), QString());
    struct Case {
        const char* name;
        Runs runs;
        int expected;
    };
    // The result is the index of the first incomplete run, or -1. A discarded run never counts,
    // whatever its location. A run whose client is still its run code, whose location is blank ("
    // "), or whose client is empty or missing from Clientes does count.
    const Case cases[] = {
        {"no runs", {}, -1},
        {"assigned and discarded", {assigned("001", "Loja 1"), discarded}, -1},
        {"every run discarded", {discarded, discarded}, -1},
        {"run code still there", {assigned("001", "Loja 1"), run("B01", 3, "Loja 2")}, 1},
        {"client without location", {discarded, assigned("001", "  ")}, 1},
        {"client not in the table", {assigned("002", "Loja 1"), assigned("001", "")}, 0},
        {"no client at all", {assigned(QString(), "Loja 1")}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::collection::firstIncompleteRun(*mainDb, c.runs), c.expected) << c.name;
    }
}

} // namespace
