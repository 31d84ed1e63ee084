#pragma once

#include "registry/EquipDados.h"
#include "registry/EquipRules.h"

#include <QList>
#include <QPair>
#include <QString>

namespace qv::db {
class Database;
}

namespace qv::registry {

class InstrumentDatabases;

// Reading and writing `Equip` outside the window (the command-line tool, the
// window's close): every value bound, never spliced into SQL.
class EquipStore {
public:
    explicit EquipStore(db::Database& mainDb) : m_db(mainDb) {}

    // Every instrument in key order; *ok false on an engine error.
    QList<EquipDados> lista(bool* ok = nullptr);
    // The (Ref, Serie) pairs in key order.
    QList<QPair<QString, QString>> chaves();
    // The model catalogue `Det~Equip`: the model's speed for a reference and
    // protocol, nothing when the catalogue has no such row.
    CatalogueLookup catalogo();

    // Checks a new instrument as the window would let it be saved: the model
    // must be in the catalogue for the protocol, the native protocol goes over
    // the serial medium only, the model's fixed speed is taken, then the
    // window's validation and the database-name collision. Returns "" or the
    // message; `d` is completed (speed).
    QString confere(EquipDados& d, const QList<QPair<QString, QString>>& existing);

    // Registers instruments: all checked first, then written in one
    // transaction, then their databases created. Returns "" or the first
    // refusal (nothing changed then); a database that cannot be created is
    // reported with its path after the rows were written.
    QString adiciona(QList<EquipDados> rows, InstrumentDatabases& bancos);

    // Registers an instrument found behind a gateway, or updates the one
    // already registered: a new row is checked and added as adiciona() does;
    // an existing row keeps its description, protocol and speed and takes the
    // address, medium, IP and port of `d`, under the same checks. Its database
    // is made sure of either way. Returns "" or the refusal (nothing changed);
    // *added tells which of the two happened.
    QString registraOuAtualiza(const EquipDados& d, InstrumentDatabases& bancos,
                               bool* added = nullptr);

    // Forgets the address of the instruments reached at `ip`:`porta` (IP
    // emptied, port 0); false on an engine error.
    bool soltaEndereco(const QString& ip, int porta);

    // Deletes an instrument and then, once the row's deletion committed, its
    // database; "" or the message. A deletion that fails keeps both.
    QString apaga(const QString& ref, const QString& serie, InstrumentDatabases& bancos);

private:
    db::Database& m_db;
};

} // namespace qv::registry
