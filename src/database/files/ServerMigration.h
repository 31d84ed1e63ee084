#pragma once

#include <QString>
#include <QStringList>

namespace qv::dbfiles {

// Copies a site's databases between a data folder (every ".MDB" file in it)
// and a database server (one schema per file). Nothing is written to the
// destination before every source has been checked, and a destination that
// already holds one of the databases is refused unless `replace` is set.
// After each copy every table is compared: its row count and the set of its
// keys (the primary index's fields, or every field without one) must match
// the source's. `log` receives one line per database and table.
class ServerMigration {
public:
    // `schemaPrefix` goes before each schema's name (tests keep apart with it).
    ServerMigration(QString dataFolder, QString server, QString schemaPrefix = {});

    bool toServer(bool replace);
    bool fromServer(bool replace);

    const QStringList& log() const { return m_log; }
    // Why the last run failed ("" after a success).
    const QString& failure() const { return m_failure; }

private:
    bool copyAll(const QStringList& names, bool toServer, bool replace);
    bool copyOne(const QString& name, bool toServer);
    bool fail(const QString& why);

    QString m_folder;
    QString m_server;
    QString m_prefix;
    QStringList m_log;
    QString m_failure;
};

} // namespace qv::dbfiles
