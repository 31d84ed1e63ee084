/*
 * Validation and code allocation for assigning a portable analyzer's runs: location and
 * client-name checks, parsing of record-selector lines, and lookup and creation of clients in the
 * main database's `Clientes` table. nextClientCode picks a code from a list of existing codes.
 * addClient reads that list from `Clientes`, inserts with the chosen code, and rereads and retries
 * when the insert hits a duplicate key. firstIncompleteRun combines findClient with a
 * blank-location test to find the run that blocks confirmation.
 */
#include "collection/RunSpecificationRules.h"

#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"

#include <algorithm>
#include <set>

namespace qv::collection {

namespace {

constexpr int kHighestCode = 999;

bool allowedInLocation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
           u == u' ' || u == u'-' || u == u'.' || u == u'_' || (u >= 192 && u <= 253);
}

// The value of an all-digit code, -1 for any other.
int codeValue(const QString& code) {
    // Codes such as "A00", "***" or blank ones give -1, so nextClientCode ignores them; blanks
    // around digits are trimmed first, so " 007" gives 7.
    const QString t = code.trimmed();
    if (t.isEmpty()) {
        return -1;
    }
    for (const QChar c : t) {
        if (c < u'0' || c > u'9') {
            return -1;
        }
    }
    return t.toInt();
}

} // namespace

LocationCheck checkLocation(const QString& location) {
    if (location.isEmpty()) {
        return LocationCheck::Empty;
    }
    // Length is tested before the characters, so a long text with a bad character reports TooLong;
    // the text is not trimmed here.
    if (location.size() > kMaxLocationLength) {
        return LocationCheck::TooLong;
    }
    return std::all_of(location.begin(), location.end(), allowedInLocation)
               ? LocationCheck::Valid
               : LocationCheck::InvalidCharacters;
}

QString codeFromSelectorLine(const QString& line) {
    // A line this short has no room for a three-character code, so everything but its last
    // character is taken: "(1)" gives "(1".
    if (line.size() < 4) {
        return line.left(std::max<qsizetype>(0, line.size() - 1)).trimmed();
    }
    return line.mid(line.size() - 4, 3).trimmed();
}

QString nextClientCode(const QStringList& existingCodes) {
    std::set<int> taken;
    for (const QString& c : existingCodes) {
        const int v = codeValue(c);
        if (v >= 0) {
            taken.insert(v);
        }
    }
    // Example: {"001", "005", "A00"} gives highest 5 and "006"; an empty list gives 1, so "000"
    // never comes from here.
    const int highest = taken.empty() ? 0 : *taken.rbegin();
    int next = highest + 1;
    // Example: {"002", "999"} gives 1000, which is past the range, so the scan from 1 finds "001".
    // When 1 to 999 are all taken, next stays 0 and "" is returned.
    if (next > kHighestCode) {
        next = 0;
        for (int v = 1; v <= kHighestCode; ++v) {
            if (!taken.count(v)) {
                next = v;
                break;
            }
        }
        if (next == 0) {
            return {};
        }
    }
    return QStringLiteral("%1").arg(next, 3, 10, QLatin1Char('0'));
}

ClientNameCheck checkClientName(const QString& name, int fieldSize) {
    if (name.isEmpty()) {
        return ClientNameCheck::Empty;
    }
    // The fixed limit applies even when the field is larger; a fieldSize of 0 skips the field
    // test.
    if (name.size() >= kClientNameLimit || (fieldSize > 0 && name.size() > fieldSize)) {
        return ClientNameCheck::TooLong;
    }
    return ClientNameCheck::Valid;
}

int clientNameFieldSize(db::Database& mainDb) {
    const auto def = mainDb.tableDef(QStringLiteral("Clientes"));
    if (!def) {
        return 0;
    }
    const db::FieldDef* f = def->field(QStringLiteral("nome"));
    return f ? f->size : 0;
}

bool findClient(db::Database& mainDb, const QString& code, QString* name) {
    auto rs =
        mainDb.openReadOnly(QStringLiteral("SELECT nome FROM Clientes WHERE Codigo = ?"), {code});
    if (!rs) {
        return false;
    }
    if (!rs->moveFirst()) {
        return false;
    }
    // A failing moveFirst leaves its engine error set, while an empty result clears it, so callers
    // can tell absent (error 0) from unreadable.
    if (rs->isEOF()) {
        db::clearError();
        return false;
    }
    if (name) {
        *name = rs->value(0).toString();
    }
    return true;
}

bool addClient(db::Database& mainDb, const QString& name, QString* code) {
    // A few tries: each duplicate means another workstation took that code.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto rs = mainDb.openReadOnly(QStringLiteral("SELECT Codigo FROM Clientes"));
        if (!rs) {
            return false;
        }
        QStringList codes;
        for (rs->moveFirst(); !rs->isEOF(); rs->moveNext()) {
            codes << rs->value(0).toString();
        }
        rs.reset();
        const QString next = nextClientCode(codes);
        if (next.isEmpty()) {
            return db::setError(db::err::DuplicateKey,
                                QStringLiteral("Every client code from 001 to 999 is taken"),
                                QStringLiteral("DAO.Database"));
        }
        // `code` is written only on success and must point to a string. A DuplicateKey failure
        // loops to reread the codes; after five such failures, false is returned with that error
        // still set.
        if (mainDb.execute(QStringLiteral("INSERT INTO Clientes (Codigo, nome) VALUES (?, ?)"),
                           {next, name})) {
            *code = next;
            return true;
        }
        if (db::lastError().number != db::err::DuplicateKey) {
            return false;
        }
    }
    return false;
}

int firstIncompleteRun(db::Database& mainDb, const QList<RunSpecification>& runs) {
    for (int i = 0; i < runs.size(); ++i) {
        const RunSpecification& r = runs.at(i);
        if (r.client == QLatin1String(kDiscardedClient)) {
            continue;
        }
        // Discarded runs pass whatever their location or client; a run with a blank location is
        // reported without a lookup.
        if (r.run.location.trimmed().isEmpty() || !findClient(mainDb, r.client, nullptr)) {
            return i;
        }
    }
    return -1;
}

} // namespace qv::collection
