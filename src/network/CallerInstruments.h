#pragma once

#include "collection/CollectionSession.h"

#include <QList>
#include <QString>

namespace qv::db {
class Database;
}

namespace qv::network {

// The registered instruments a call on listening port `registryPort` reaches,
// in key order, among those whose model stores records: a GPRS modem's port
// (3500-3509) reaches the "G" instruments registered with that port, a
// gateway's (4000-4009) the "G" and "M" ones. False with *error when the
// registry cannot be read; instruments whose model row is missing are left
// out and named in *skipped.
bool instrumentsForCall(db::Database& mainDb, int registryPort,
                        QList<collection::InstrumentEntry>* instruments, QString* error,
                        QStringList* skipped = nullptr);

} // namespace qv::network
