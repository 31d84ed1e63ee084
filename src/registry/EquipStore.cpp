/*
 * Reads and writes the `Equip` table for callers outside the registry window, with every value
 * bound as a parameter. confere reproduces the window's save rules for one row, using the model
 * catalogue lookup, HabilitaCampos, ValidaEquip and the database-name collision check. adiciona
 * and registraOuAtualiza run confere on every row before writing, and only after the rows are
 * stored do they ask InstrumentDatabases to make sure each instrument's file exists. apaga does it
 * the other way round: it reserves the file inside the transaction and deletes it only after the
 * commit.
 */
#include "registry/EquipStore.h"

#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "registry/InstrumentDatabases.h"

#include <optional>

namespace qv::registry {

namespace {

// Columns are read by name, so a null numeric column arrives as 0 through toInt.
EquipDados fromRecord(db::Recordset& rs) {
    EquipDados d;
    d.Ref = rs.value(QStringLiteral("Ref")).toString();
    d.Serie = rs.value(QStringLiteral("Serie")).toString();
    d.Localizacao = rs.value(QStringLiteral("Localizacao")).toString();
    d.Protocolo = rs.value(QStringLiteral("Protocolo")).toString();
    d.ender = rs.value(QStringLiteral("ender")).toInt();
    d.Taxa = rs.value(QStringLiteral("Taxa")).toInt();
    d.Meio = rs.value(QStringLiteral("Meio")).toString();
    d.IP = rs.value(QStringLiteral("IP")).toString();
    d.Porta = rs.value(QStringLiteral("Porta")).toInt();
    return d;
}

// Translates the engine's last error into a message: duplicate key and row lock each get their own
// text, and anything else gets a generic text followed by the error number and description.
QString engineMessage() {
    const db::EngineError& e = db::lastError();
    if (e.number == db::err::DuplicateKey) {
        return Texto(6870);
    }
    if (db::isRowLockError(e.number)) {
        return Texto(6865);
    }
    return Texto(6875) + QStringLiteral("\n\n") + Texto(1015) + QString::number(e.number) +
           QStringLiteral(" - ") + e.description;
}

} // namespace

QList<EquipDados> EquipStore::lista(bool* ok) {
    QList<EquipDados> out;
    // Ordering by Ref then Serie gives the key order that chaves and the duplicate checks rely on.
    auto rs = m_db.openReadOnly(QStringLiteral("SELECT * FROM Equip ORDER BY Ref, Serie"));
    if (ok) {
        *ok = rs != nullptr;
    }
    if (!rs) {
        return out;
    }
    for (rs->moveFirst(); !rs->isEOF(); rs->moveNext()) {
        out << fromRecord(*rs);
    }
    return out;
}

// An engine error is not reported here; it simply yields an empty list.
QList<QPair<QString, QString>> EquipStore::chaves() {
    QList<QPair<QString, QString>> out;
    for (const EquipDados& d : lista()) {
        out.append({d.Ref, d.Serie});
    }
    return out;
}

// The returned callback keeps a pointer to this store's database, so it may be used only while
// that database object lives.
CatalogueLookup EquipStore::catalogo() {
    db::Database* dbp = &m_db;
    return [dbp](const QString& ref, bool modbus) -> std::optional<int> {
        // ProTenorix and ProModBus are bound as opposite flags. For ModBus the query asks for
        // ProTenorix 0 and ProModBus 1, and for native it asks for the reverse.
        const QVariant v = dbp->scalar(
            QStringLiteral("SELECT Veloc FROM [Det~Equip] WHERE Ref = ? AND ProTenorix = ? AND "
                           "ProModBus = ?"),
            {ref, modbus ? 0 : 1, modbus ? 1 : 0});
        // An invalid variant means no row was found; a row whose Veloc is null still counts as
        // found, with speed code 0.
        if (!v.isValid()) {
            return std::nullopt;
        }
        return v.isNull() ? 0 : v.toInt();
    };
}

// The checks run in a fixed order and the first failure is returned. The order is protocol,
// medium, native-only-on-serial, catalogue row, selectable speed, window validation, then
// file-name collision.
QString EquipStore::confere(EquipDados& d, const QList<QPair<QString, QString>>& existing) {
    const bool modbus = d.Protocolo == QLatin1String("M");
    if (!modbus && d.Protocolo != QLatin1String("S")) {
        return QStringLiteral("protocol must be S or M");
    }
    static const QString media = QStringLiteral("STGM");
    if (d.Meio.size() != 1 || !media.contains(d.Meio)) {
        return QStringLiteral("medium must be S, T, G or M");
    }
    if (!modbus && d.Meio != QLatin1String("S")) {
        // The window offers the other media only with ModBus.
        return QStringLiteral("the native protocol is spoken over the serial medium only");
    }
    if (!catalogo()(d.Ref, modbus)) {
        return QStringLiteral("the model catalogue has no %1 with protocol %2")
            .arg(d.Ref, d.Protocolo);
    }
    const CatalogueLookup lookup = catalogo();
    // This call may overwrite d.Taxa with the model's speed, so the speed check below sees the
    // final value.
    const EstadoCampos campos = HabilitaCampos(d, lookup);
    if (campos.taxa && positionFromTaxa(d.Taxa) < 0) {
        return QStringLiteral("speed code 1 to 10 required for %1 on the serial medium").arg(d.Ref);
    }
    if (!campos.porta) {
        // A row without an enabled port, such as one on the serial medium, gets 502 when its port
        // is 0; a nonzero port is kept.
        d.Porta = d.Porta == 0 ? 502 : d.Porta;
    }
    if (!campos.ip) {
        d.IP.clear();
    }
    int ctrl = 0;
    QString msg = ValidaEquip(d, &ctrl);
    if (msg.isEmpty()) {
        // `existing` is passed with no original row, so only other instruments' keys can collide
        // here.
        msg = colisaoBanco(d.Ref, d.Serie, existing);
    }
    return msg;
}

QString EquipStore::adiciona(QList<EquipDados> rows, InstrumentDatabases& bancos) {
    // Each accepted row is appended to `existing`, so a later row in the same batch is checked
    // against earlier ones as well as against the table.
    QList<QPair<QString, QString>> existing = chaves();
    for (EquipDados& d : rows) {
        const QString msg = confere(d, existing);
        if (!msg.isEmpty()) {
            return d.Ref + QStringLiteral(" ") + d.Serie + QStringLiteral(": ") + msg;
        }
        // colisaoBanco skips an identical key, so exact duplicates are caught here instead,
        // compared case-insensitively.
        for (const auto& k : existing) {
            if (k.first.compare(d.Ref, Qt::CaseInsensitive) == 0 &&
                k.second.compare(d.Serie, Qt::CaseInsensitive) == 0) {
                return d.Ref + QStringLiteral(" ") + d.Serie + QStringLiteral(": ") + Texto(6870);
            }
        }
        existing.append({d.Ref, d.Serie});
    }

    if (!m_db.beginTrans()) {
        return engineMessage();
    }
    for (const EquipDados& d : rows) {
        const bool ok = m_db.execute(
            QStringLiteral("INSERT INTO Equip (Ref, Serie, Localizacao, Protocolo, ender, Meio, "
                           "Taxa, IP, Porta) VALUES (?,?,?,?,?,?,?,?,?)"),
            {d.Ref, d.Serie, d.Localizacao, d.Protocolo, d.ender, d.Meio,
             d.Taxa == 0 ? QVariant() : QVariant(d.Taxa), d.IP, d.Porta});
        if (!ok) {
            const QString msg = engineMessage();
            m_db.rollback();
            return d.Ref + QStringLiteral(" ") + d.Serie + QStringLiteral(": ") + msg;
        }
    }
    // If any insert fails, the transaction is rolled back and no row of the batch remains.
    if (!m_db.commitTrans()) {
        const QString msg = engineMessage();
        m_db.rollback();
        return msg;
    }

    QString failures;
    // Files are created only after the commit. A failure here leaves the rows written and adds one
    // line per path to the returned text.
    for (const EquipDados& d : rows) {
        QString path;
        if (!bancos.AsseguraBanco(d.Ref, d.Serie, &path)) {
            failures += Texto(3215) + path + QStringLiteral("\n");
        }
    }
    return failures.trimmed();
}

QString EquipStore::registraOuAtualiza(const EquipDados& d, InstrumentDatabases& bancos,
                                       bool* added) {
    QList<QPair<QString, QString>> others = chaves();
    std::optional<EquipDados> current;
    // `others` loses the matched pair so that the row being updated is not compared against
    // itself.
    for (const EquipDados& e : lista()) {
        if (e.Ref.compare(d.Ref, Qt::CaseInsensitive) == 0 &&
            e.Serie.compare(d.Serie, Qt::CaseInsensitive) == 0) {
            current = e;
            others.removeAll(QPair<QString, QString>{e.Ref, e.Serie});
        }
    }
    if (added != nullptr) {
        *added = !current;
    }
    if (!current) {
        return adiciona({d}, bancos);
    }
    // The stored description, protocol, speed and key spelling are kept, and only the address
    // fields come from `d`. For example, a stored native-protocol row combined with a non-serial
    // medium is refused by confere.
    EquipDados merged = *current;
    merged.ender = d.ender;
    merged.Meio = d.Meio;
    merged.IP = d.IP;
    merged.Porta = d.Porta;
    const QString msg = confere(merged, others);
    if (!msg.isEmpty()) {
        return merged.Ref + QStringLiteral(" ") + merged.Serie + QStringLiteral(": ") + msg;
    }
    // confere may have changed merged's Taxa, but only address, medium, IP and port are written.
    // The WHERE clause uses the key exactly as it is stored.
    if (!m_db.execute(
            QStringLiteral("UPDATE Equip SET ender = ?, Meio = ?, IP = ?, Porta = ? "
                           "WHERE Ref = ? AND Serie = ?"),
            {merged.ender, merged.Meio, merged.IP, merged.Porta, current->Ref, current->Serie})) {
        return merged.Ref + QStringLiteral(" ") + merged.Serie + QStringLiteral(": ") +
               engineMessage();
    }
    QString path;
    if (!bancos.AsseguraBanco(current->Ref, current->Serie, &path)) {
        return Texto(3215) + path;
    }
    return {};
}

// Every row with this IP and port is cleared at once.
bool EquipStore::soltaEndereco(const QString& ip, int porta) {
    return m_db.execute(QStringLiteral("UPDATE Equip SET IP = '', Porta = 0 WHERE IP = ? AND "
                                       "Porta = ?"),
                        {ip, porta});
}

QString EquipStore::apaga(const QString& ref, const QString& serie, InstrumentDatabases& bancos) {
    const QVariant n = m_db.scalar(
        QStringLiteral("SELECT COUNT(*) FROM Equip WHERE Ref = ? AND Serie = ?"), {ref, serie});
    // A missing row is reported before any transaction begins.
    if (n.toInt() == 0) {
        return Texto(6860);
    }
    if (!m_db.beginTrans()) {
        return engineMessage();
    }
    // The file is reserved before the row is deleted; if the reservation is refused, the rollback
    // keeps the row.
    if (!bancos.ReservaApagar(ref, serie)) {
        m_db.rollback();
        return Texto(9854);
    }
    if (!m_db.execute(QStringLiteral("DELETE FROM Equip WHERE Ref = ? AND Serie = ?"),
                      {ref, serie}) ||
        !m_db.commitTrans()) {
        // The reservation is released after the rollback, so the file stays and can be opened
        // again.
        const QString msg = engineMessage();
        m_db.rollback();
        bancos.LiberaReserva();
        return msg;
    }
    QString path;
    // The row is already committed as deleted at this point, so a file that cannot be removed is
    // only reported, together with its path.
    if (!bancos.ApagaReservado(&path)) {
        return Texto(9854) + QStringLiteral("\n") + path;
    }
    return {};
}

} // namespace qv::registry
