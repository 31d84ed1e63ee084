#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace qv::db {
class Database;
}

namespace qv::registry {

// The collection databases of the registered instruments: one file per
// instrument in the data folder, named after its reference and cleaned serial,
// built from the instrument schema. Keeps the program's instrument-database
// list (names without extension) and the flag that at least one exists.
class InstrumentDatabases {
public:
    InstrumentDatabases(QString dataDir, QString defPath, QStringList& list, bool& exists);
    ~InstrumentDatabases();
    InstrumentDatabases(const InstrumentDatabases&) = delete;
    InstrumentDatabases& operator=(const InstrumentDatabases&) = delete;

    // Reference plus cleaned serial: the database name without extension.
    static QString NomeBanco(const QString& ref, const QString& serie);
    // Full path of a database name.
    QString caminho(const QString& nome) const;
    QString caminho(const QString& ref, const QString& serie) const {
        return caminho(NomeBanco(ref, serie));
    }

    // True when another connection (this process or another) has the file
    // open, so it must not be deleted or moved.
    static bool emUso(const QString& path);

    // Deleting an instrument takes two steps around the transaction that
    // deletes its row, so that a deletion that does not commit keeps the
    // instrument's records. Inside the transaction, ReservaApagar refuses a
    // file that is in use or could not be removed (false: the row must stay)
    // and holds it exclusively so that nobody opens it meanwhile; calling it
    // again for the same instrument (a retried transaction) keeps the hold.
    // After the commit, ApagaReservado removes the file and its lock file and
    // the name leaves the list (false when the file could not be removed);
    // when the row stays, LiberaReserva lets the file be. A name that is not
    // in the list is not touched.
    bool ReservaApagar(const QString& ref, const QString& serie);
    bool ApagaReservado(QString* failedPath = nullptr);
    void LiberaReserva();

    // Makes sure the instrument's database exists: a name not yet in the list
    // joins it and, when its file is missing, the file is created from the
    // schema. False when creation failed: the partial file is removed, the name
    // leaves the list again (so the next attempt retries) and *failedPath
    // receives the path.
    bool AsseguraBanco(const QString& ref, const QString& serie, QString* failedPath = nullptr);

    // Result of moving a database after a reference or serial change.
    enum class Move { Moved, NothingToMove, InUse, TargetExists, Failed };
    // Checks that the database can be moved from one name to the other.
    Move podeMover(const QString& oldRef, const QString& oldSerie, const QString& newRef,
                   const QString& newSerie) const;
    // Renames the file (and drops its lock file) and the list entry.
    Move MoveBanco(const QString& oldRef, const QString& oldSerie, const QString& newRef,
                   const QString& newSerie);

    const QStringList& lista() const { return m_list; }
    bool existem() const { return m_exists; }

private:
    QString m_dataDir;
    QString m_defPath;
    QStringList& m_list;
    bool& m_exists;
    QString m_reservado;                  // name held for deletion, empty when none
    std::unique_ptr<db::Database> m_hold; // its exclusive connection, when the file exists
};

// Refuses a serial whose database name equals another instrument's ("1.2" and
// "1_2" of the same reference would share one file). `existing` holds the
// (Ref, Serie) pairs of the registry; `original` the row being modified (empty
// when inserting). Returns "" or the message naming the other instrument.
QString colisaoBanco(const QString& ref, const QString& serie,
                     const QList<QPair<QString, QString>>& existing,
                     const QPair<QString, QString>& original = {});

} // namespace qv::registry
