#include "database/schema/AdaptInPlace.h"

#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/schema/AdaptProgress.h"
#include "database/schema/SchemaFiles.h"

#include <sqlite3.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::db {

namespace {

const QString kSrc = QStringLiteral("DAO.DbEngine");

bool sameField(const FieldDef& a, const FieldDef& b) {
    return a.name == b.name && a.type == b.type && a.size == b.size &&
           a.attributes == b.attributes && a.defaultValue == b.defaultValue &&
           a.validationText == b.validationText && a.allowZeroLength == b.allowZeroLength;
}

bool sameIndex(const IndexDef& a, const IndexDef& b) {
    return a.name == b.name && a.fields == b.fields && a.primary == b.primary &&
           a.unique == b.unique && a.foreign == b.foreign;
}

bool writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies the bytes of `from` into `to` (created or emptied), inside the kernel
// where the file system allows it. Not flushed: the caller flushes the work
// file once, after changing it.
bool copyBytes(const QString& from, const QString& to) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        ::close(in);
        return false;
    }
    const int out = ::open(QFile::encodeName(to).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, (st.st_mode & 0777) | S_IWUSR);
    if (out < 0) {
        ::close(in);
        return false;
    }
    off_t left = st.st_size;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // not possible here: go on with plain reads and writes
        }
        left -= n;
    }
    std::vector<char> buffer(size_t(1) << 20);
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::read(in, buffer.data(), size_t(std::min<off_t>(left, buffer.size())));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0 && writeAll(out, buffer.data(), n);
        left -= n;
    }
    struct stat written {};
    ok = ok && ::fstat(out, &written) == 0 && written.st_size == st.st_size;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

QList<IndexDef> ownIndexes(const TableDef& t) {
    QList<IndexDef> out;
    for (const IndexDef& i : t.indexes) {
        if (!i.foreign) {
            out << i;
        }
    }
    return out;
}

bool sameIndexList(const QList<IndexDef>& a, const QList<IndexDef>& b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), sameIndex);
}

bool hasForeignIndex(const TableDef& t) {
    return std::any_of(t.indexes.cbegin(), t.indexes.cend(),
                       [](const IndexDef& i) { return i.foreign; });
}

// A table whose indexes change gets the schema's in the schema's order (the
// order they are listed in), as a new file would have them. The indexes a
// relation made come after those in a new file, so such a table is left to
// the rebuild.
bool indexesCanChange(const TableDef& file, const TableDef& schema) {
    return sameIndexList(ownIndexes(file), ownIndexes(schema)) || !hasForeignIndex(file);
}

bool syncIndexes(Database& work, const TableDef& file, const TableDef& schema) {
    const QList<IndexDef> wanted = ownIndexes(schema);
    const QList<IndexDef> present = ownIndexes(file);
    // The indexes both list first, in the same order, stay as they are.
    qsizetype kept = 0;
    while (kept < present.size() && kept < wanted.size() &&
           sameIndex(present.at(kept), wanted.at(kept))) {
        ++kept;
    }
    for (qsizetype i = kept; i < present.size(); ++i) {
        if (!work.deleteIndex(file.name, present.at(i).name)) {
            return false;
        }
    }
    for (qsizetype i = kept; i < wanted.size(); ++i) {
        if (!work.createIndex(schema.name, wanted.at(i))) {
            return false;
        }
    }
    return true;
}

// The copy keeps the password of the old file, which may have none: it gets
// the database password with a salt of its own, as a new file would.
bool setPassword(Database& work) {
    const QString password = Engine::databasePassword();
    if (work.changePassword(password, password)) {
        return true;
    }
    return lastError().number == err::BadPassword && work.changePassword(QString(), password);
}

// SQL text without the blanks outside quotes: adding a column writes ", "
// where a new table has ",".
QString withoutBlanks(const QString& sql) {
    QString out;
    out.reserve(sql.size());
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            quote = c == quote ? QChar() : quote;
            out += c;
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`') {
            quote = c;
        } else if (c == u'[') {
            quote = u']';
        } else if (c.isSpace()) {
            continue;
        }
        out += c;
    }
    return out;
}

// Every row of a query as text with its storage types, sorted; "error" when
// the query cannot run, so two files lacking the same table compare equal.
QStringList rowsOf(Database& db, const char* sql, bool normaliseSql = false, bool sorted = true) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return {QStringLiteral("error")};
    }
    QStringList rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QString row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            QString v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                          sqlite3_column_bytes(st, c));
            if (normaliseSql) {
                v = withoutBlanks(v);
            }
            row += QString::number(sqlite3_column_type(st, c)) + u':' + v + u'\x1f';
        }
        rows << row;
    }
    sqlite3_finalize(st);
    if (sorted) {
        rows.sort();
    }
    return rows;
}

} // namespace

std::optional<QList<FieldDef>> appendedFields(const TableDef& file, const TableDef& schema) {
    if (file.name != schema.name || schema.fields.size() <= file.fields.size()) {
        return std::nullopt;
    }
    for (int i = 0; i < file.fields.size(); ++i) {
        if (!sameField(file.fields.at(i), schema.fields.at(i))) {
            return std::nullopt;
        }
    }
    const QList<FieldDef> added = schema.fields.mid(file.fields.size());
    for (const FieldDef& f : added) {
        if ((f.attributes & dbAutoIncrField) != 0) {
            return std::nullopt;
        }
    }
    return added;
}

bool canAdaptInPlace(const AdaptPlan& plan) {
    if (plan.relationsDiffer) {
        return false;
    }
    const bool fieldsOk =
        std::all_of(plan.rebuild.cbegin(), plan.rebuild.cend(), [](const auto& t) {
            return appendedFields(t.first, t.second).has_value() &&
                   indexesCanChange(t.first, t.second);
        });
    return fieldsOk && std::all_of(plan.reindex.cbegin(), plan.reindex.cend(), [](const auto& t) {
               return indexesCanChange(t.first, t.second);
           });
}

bool adaptInPlace(const QString& oldPath, const QString& workPath, const AdaptPlan& plan,
                  Database& old, Database& reference, AdaptProgress& progress) {
    if (!copyBytes(oldPath, workPath)) {
        return setError(err::PathFileAccess,
                        engineText("Could not copy %1 to %2").arg(oldPath, workPath), kSrc);
    }
    Engine::faultPoint("adapt:copied");
    progress.setStep(20);
    progress.processEvents();
    auto work = Engine::openLocked(workPath, LockFile{});
    if (!work) {
        return false;
    }
    // The copy is thrown away on any failure and flushed once at the end, so it
    // needs neither a journal nor flushes of its own.
    if (sqlite3_exec(work->handle(),
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        return work->failFromSqlite(sqlite3_errcode(work->handle()), kSrc);
    }
    bool ok = work->beginTrans();
    for (const QString& t : plan.drop) {
        ok = ok && work->deleteTable(t);
    }
    const qsizetype tables = qMax<qsizetype>(1, plan.rebuild.size() + plan.reindex.size());
    qsizetype done = 0;
    for (const auto& [file, schema] : plan.rebuild) {
        const auto added = appendedFields(file, schema);
        ok = ok && added && work->appendFields(schema.name, *added) &&
             syncIndexes(*work, file, schema);
        progress.setStep(int(20 + 50 * ++done / tables));
        progress.processEvents();
    }
    for (const auto& [file, schema] : plan.reindex) {
        ok = ok && syncIndexes(*work, file, schema);
        progress.setStep(int(20 + 50 * ++done / tables));
        progress.processEvents();
    }
    for (const TableDef& t : plan.create) {
        ok = ok && work->createTable(t);
    }
    for (const QString& q : plan.queryDrop) {
        ok = ok && work->deleteQuery(q);
    }
    for (const QueryDef& q : plan.queryCreate) {
        ok = ok && work->createQuery(q.name, q.sql);
    }
    ok = ok && setPassword(*work) && work->commitTrans();
    if (!ok) {
        return false;
    }
    progress.setStep(80);
    AtualizaDados(old, *work, &progress);
    if (!sameCatalogue(*work, reference)) {
        return setError(err::Unexpected,
                        engineText("The copy of %1 does not match its schema").arg(oldPath), kSrc);
    }
    progress.setStep(100);
    return true;
}

bool sameCatalogue(Database& a, Database& b) {
    static const char* const queries[] = {
        "SELECT * FROM MSysObjects",
        "SELECT * FROM MSysFields",
        "SELECT * FROM MSysIndexes",
        "SELECT * FROM MSysRelationships",
        "SELECT * FROM MSysRelationshipFields",
        "SELECT * FROM MSysQueries",
        "SELECT Name, CASE WHEN Name IN ('PasswordSalt','PasswordHash') THEN 1 ELSE Value END "
        "FROM MSysInfo",
    };
    for (const char* q : queries) {
        if (rowsOf(a, q) != rowsOf(b, q)) {
            return false;
        }
    }
    // The order of a table's indexes is the order they are listed in.
    const char* order = "SELECT TableName, Name FROM MSysIndexes ORDER BY TableName, rowid";
    if (rowsOf(a, order, false, false) != rowsOf(b, order, false, false)) {
        return false;
    }
    const char* objects = "SELECT type, name, tbl_name, sql FROM sqlite_master";
    return rowsOf(a, objects, true) == rowsOf(b, objects, true);
}

} // namespace qv::db
