/*
 * Copies every database of a site between a folder of files and a server, in either direction.
 * `toServer` and `fromServer` collect the database names and hand them to `copyAll`. That method
 * first clears or refuses the destinations, then calls `copyOne` per name. `copyOne` copies
 * tables, rows, relations and queries in one target transaction and then verifies each table by
 * row count and key multiset. The engine's backend choice is global, so `BackendScope` objects
 * switch it around exactly the opens that must go to the server. Every failure passes through
 * `fail`, which records the reason and logs it.
 */
#include "database/files/ServerMigration.h"

#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/SqlValues.h"

#include <QDir>
#include <QHash>

#include <memory>

namespace qv::dbfiles {

namespace {
using db::Database;
using db::Engine;

// Selects the backend for the opens inside its life, and the files after.
class BackendScope {
public:
    BackendScope(const QString& server, const QString& prefix) {
        Engine::setServer(server, prefix);
    }
    // Clears the server selection so later opens go back to files; copying is disabled so the
    // reset cannot happen twice.
    ~BackendScope() { Engine::setServer({}); }
    BackendScope(const BackendScope&) = delete;
    BackendScope& operator=(const BackendScope&) = delete;
};

// Quoted field names in definition order; the same list builds both the SELECT and the INSERT, so
// column i of the read row binds to placeholder i.
QStringList columnsOf(const db::TableDef& t) {
    QStringList cols;
    for (const db::FieldDef& f : t.fields) {
        cols << db::sql::quote(f.name);
    }
    return cols;
}

// The fields that identify a row: the primary index's, or all of them.
QStringList keyColumns(const db::TableDef& t) {
    // The first index marked primary supplies the key; without one every column is used, so a key
    // then identifies a whole row's contents.
    for (const db::IndexDef& i : t.indexes) {
        if (i.primary) {
            QStringList cols;
            for (const QString& f : i.fieldNames()) {
                cols << db::sql::quote(f);
            }
            return cols;
        }
    }
    return columnsOf(t);
}

// A value as both backends give it back: numbers by their value, the rest
// as text, so a key read from either side compares equal.
QString canonical(const QVariant& v) {
    // The leading \x01 keeps a null apart from any stored text that reads "null".
    if (!v.isValid() || v.isNull()) {
        return QStringLiteral("\x01null");
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        // Integers and doubles both pass through double with 17 digits, so an Int 5 from one
        // backend and a Double 5.0 from the other both give "5".
        return QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        // Binary values compare by their hex text.
        return QString::fromLatin1(v.toByteArray().toHex());
    default:
        return v.toString();
    }
}

// Every key of a table with how often it occurs; false on a read failure.
bool keySet(Database& db, const db::TableDef& t, QHash<QString, int>* keys) {
    // Multiple key columns are joined with the 0x1f unit separator, and each joined key counts its
    // occurrences. Two rows sharing a key therefore give a count of 2, and duplicates are compared
    // too.
    const QStringList cols = keyColumns(t);
    db::Statement* s = db.prepare(
        QStringLiteral("SELECT %1 FROM %2").arg(cols.join(u','), db::sql::quote(t.name)));
    if (s == nullptr) {
        return false;
    }
    db::StatementGuard guard(s);
    db::Statement::Step step;
    while ((step = s->step()) == db::Statement::Step::Row) {
        QStringList parts;
        for (int i = 0; i < cols.size(); ++i) {
            parts << canonical(s->column(i));
        }
        ++(*keys)[parts.join(QChar(0x1f))];
    }
    // Any step other than Row or Done is a read error; the result is then whatever db.fail()
    // reports.
    return step == db::Statement::Step::Done || db.fail();
}
} // namespace

// The folder is made absolute once, so every path built from it is independent of the current
// directory.
ServerMigration::ServerMigration(QString dataFolder, QString server, QString schemaPrefix)
    : m_folder(QDir(dataFolder).absolutePath()), m_server(std::move(server)),
      m_prefix(std::move(schemaPrefix)) {}

// Returns false so callers can write `return fail(...)`; each call replaces the previous reason.
bool ServerMigration::fail(const QString& why) {
    m_failure = why;
    m_log << QStringLiteral("error: ") + why;
    return false;
}

// Only files matching "*.mdb" in the folder are taken, sorted by name; an empty folder fails
// before the server is touched.
bool ServerMigration::toServer(bool replace) {
    m_log.clear();
    m_failure.clear();
    const QStringList names =
        QDir(m_folder).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        return fail(QStringLiteral("no database files in %1").arg(m_folder));
    }
    return copyAll(names, true, replace);
}

bool ServerMigration::fromServer(bool replace) {
    m_log.clear();
    m_failure.clear();
    QStringList names;
    {
        // The server is selected only while its database names are listed; the scope ends before
        // the local folder is made.
        BackendScope server(m_server, m_prefix);
        if (!Engine::serverDatabases(&names)) {
            return fail(db::lastError().description);
        }
    }
    if (names.isEmpty()) {
        return fail(QStringLiteral("the server holds no databases"));
    }
    // The destination folder is created when missing; mkpath also succeeds when it already exists.
    if (!QDir().mkpath(m_folder)) {
        return fail(QStringLiteral("cannot make %1").arg(m_folder));
    }
    return copyAll(names, false, replace);
}

// The destination pass finishes before any copy starts, so a refused name stops the run with
// nothing removed after it and nothing copied. With `replace`, existing destinations are removed
// in this pass. The copies then stop at the first failing database, and earlier databases stay
// copied.
bool ServerMigration::copyAll(const QStringList& names, bool toServer, bool replace) {
    // Destinations first: refuse before anything is written.
    {
        std::unique_ptr<BackendScope> server;
        // Destinations are on the server when copying to it; otherwise they are files, and no
        // scope is needed.
        if (toServer) {
            server = std::make_unique<BackendScope>(m_server, m_prefix);
        }
        for (const QString& name : names) {
            const QString path = m_folder + u'/' + name;
            // A destination that does not exist needs neither refusal nor removal.
            if (!Engine::exists(path)) {
                continue;
            }
            if (!replace) {
                return fail(QStringLiteral("%1 already holds %2 (use --replace)")
                                .arg(toServer ? QStringLiteral("the server") : m_folder, name));
            }
            if (!Engine::remove(path)) {
                return fail(QStringLiteral("%1: %2").arg(name, db::lastError().description));
            }
        }
    }
    for (const QString& name : names) {
        if (!copyOne(name, toServer)) {
            return false;
        }
    }
    return true;
}

// The same path string names both sides; which backend it resolves to depends on whether a
// BackendScope is alive at the open.
bool ServerMigration::copyOne(const QString& name, bool toServer) {
    const QString path = m_folder + u'/' + name;
    std::unique_ptr<Database> source;
    std::unique_ptr<Database> target;
    {
        std::unique_ptr<BackendScope> server;
        // When copying from the server, the source is the one opened under the server scope.
        if (!toServer) {
            server = std::make_unique<BackendScope>(m_server, m_prefix);
        }
        source = Engine::open(path, false);
    }
    if (!source) {
        return fail(QStringLiteral("%1: %2").arg(name, db::lastError().description));
    }
    {
        std::unique_ptr<BackendScope> server;
        if (toServer) {
            server = std::make_unique<BackendScope>(m_server, m_prefix);
        }
        // The target is created and opened only inside the scope for its backend; a failed create
        // leaves `target` null and reports the engine's last error.
        if (Engine::create(path)) {
            target = Engine::open(path, true);
        }
    }
    if (!target) {
        return fail(QStringLiteral("%1: %2").arg(name, db::lastError().description));
    }
    // The database name is logged before its tables, so each table's line in the log follows its
    // database's line.
    m_log << name;
    const QList<db::TableDef> tables = source->tableDefs();
    // All tables, rows, relations and queries go into one target transaction, and each failure
    // below rolls it back before returning.
    if (!target->beginTrans()) {
        return fail(QStringLiteral("%1: %2").arg(name, db::lastError().description));
    }
    for (const db::TableDef& t : tables) {
        if (!target->createTable(t)) {
            target->rollback();
            return fail(QStringLiteral("%1 %2: %3").arg(name, t.name, db::lastError().description));
        }
        // One "?" per column, so the INSERT always has as many parameters as the SELECT returns
        // values.
        const QStringList cols = columnsOf(t);
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i) {
            marks << QStringLiteral("?");
        }
        const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES(%3)")
                                   .arg(db::sql::quote(t.name), cols.join(u','), marks.join(u','));
        db::Statement* read = source->prepare(
            QStringLiteral("SELECT %1 FROM %2").arg(cols.join(u','), db::sql::quote(t.name)));
        if (read == nullptr) {
            target->rollback();
            return fail(QStringLiteral("%1 %2: %3").arg(name, t.name, db::lastError().description));
        }
        // The guard releases the read statement when this table's iteration ends, on every return
        // path.
        db::StatementGuard guard(read);
        QVariantList row;
        db::Statement::Step step;
        while ((step = read->step()) == db::Statement::Step::Row) {
            row.clear();
            for (int i = 0; i < cols.size(); ++i) {
                row << read->column(i);
            }
            if (!target->execute(insert, row)) {
                target->rollback();
                return fail(
                    QStringLiteral("%1 %2: %3").arg(name, t.name, db::lastError().description));
            }
        }
        // The loop ended on neither Row nor Done, so the read failed. `source->fail()` is called
        // before the rollback so the reported error comes from the source.
        if (step != db::Statement::Step::Done) {
            source->fail();
            target->rollback();
            return fail(QStringLiteral("%1 %2: %3").arg(name, t.name, db::lastError().description));
        }
    }
    // Relations are created only after every table holds its rows, and queries come last.
    for (const db::RelationDef& r : source->relations()) {
        if (!target->createRelation(r)) {
            target->rollback();
            return fail(QStringLiteral("%1 %2: %3").arg(name, r.name, db::lastError().description));
        }
    }
    for (const db::QueryDef& q : source->queryDefs()) {
        if (!target->createQuery(q.name, q.sql)) {
            target->rollback();
            return fail(QStringLiteral("%1 %2: %3").arg(name, q.name, db::lastError().description));
        }
    }
    if (!target->commitTrans()) {
        return fail(QStringLiteral("%1: %2").arg(name, db::lastError().description));
    }
    // The copy is checked against the source table by table.
    for (const db::TableDef& t : tables) {
        const qint64 from = source->recordCount(t.name);
        const qint64 to = target->recordCount(t.name);
        QHash<QString, int> a;
        QHash<QString, int> b;
        // A negative record count signals a failure to count.
        if (from < 0 || to < 0 || !keySet(*source, t, &a) || !keySet(*target, t, &b)) {
            return fail(QStringLiteral("%1 %2: %3").arg(name, t.name, db::lastError().description));
        }
        // Both the counts and the key multisets must agree. For example, 10 rows against 10 still
        // fail if one key appears twice on one side and once on the other.
        if (from != to || a != b) {
            return fail(QStringLiteral("%1 %2: the copy differs (%3 rows, %4 copied)")
                            .arg(name, t.name)
                            .arg(from)
                            .arg(to));
        }
        m_log << QStringLiteral("  %1: %2 rows, keys match").arg(t.name).arg(to);
    }
    return true;
}

} // namespace qv::dbfiles
