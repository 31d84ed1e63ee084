#pragma once

#include "collection/CollectionSession.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qv::db {
class Database;
}

// The rules of assigning a portable analyzer's runs to clients and locations,
// kept apart from the dialog so they can be checked without a window.
namespace qv::collection {

// Client code and name of a discarded run.
inline constexpr char kDiscardedClient[] = "***";

// A location holds at most this many characters.
inline constexpr int kMaxLocationLength = 14;
// Client names of this many characters or more are refused, whatever the field holds.
inline constexpr int kClientNameLimit = 54;

enum class LocationCheck { Empty, Valid, TooLong, InvalidCharacters };

// Checks a trimmed location: letters, digits, blank, "-", ".", "_" and the
// accented letters (codes 192 to 253) only, at most 14 characters.
LocationCheck checkLocation(const QString& location);

// The client code of a record-selector line: the three characters before its
// last one, trimmed ("Name   (001)" gives "001", the "none" entry "***").
QString codeFromSelectorLine(const QString& line);

// The code a new client gets: the highest all-digit code plus one, "000"
// format ("001" for an empty table). Past "999", the lowest free code from
// "001"; "" when every code is taken. "000" is never given: runs are assigned
// only to codes that sort after it.
QString nextClientCode(const QStringList& existingCodes);

enum class ClientNameCheck { Empty, Valid, TooLong };

// Checks a trimmed client name against the limit and the size of `Clientes.nome`
// (`fieldSize` 0 when unknown): a longer name could never be stored.
ClientNameCheck checkClientName(const QString& name, int fieldSize);

// The size of `Clientes.nome` in the main database (0 when unknown).
int clientNameFieldSize(db::Database& mainDb);

// Looks up a client by code; false when absent or unreadable (the engine
// error tells which: 0 when absent).
bool findClient(db::Database& mainDb, const QString& code, QString* name);

// Adds a `Clientes` row with the next code and `name`; another workstation
// taking the same code meanwhile makes it try the following one. False with
// the engine error on failure.
bool addClient(db::Database& mainDb, const QString& name, QString* code);

// The first run (0-based) that keeps the runs dialog from being confirmed:
// a run not discarded whose client is not in `Clientes` or that has no
// location; -1 when every run is ready. A lookup failure counts as missing.
int firstIncompleteRun(db::Database& mainDb, const QList<RunSpecification>& runs);

} // namespace qv::collection
