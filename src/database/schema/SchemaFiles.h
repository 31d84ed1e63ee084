#pragma once

#include "database/engine/Database.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace qv::db {

// Creates the database file `dbPath` (which must not exist) from the schema
// file `defPath`: every table, relation and query, or only those named in
// `selection` (an entry in brackets has them removed). A syntax or engine
// error shows "Erro na Linha N do arquivo" and returns false; the partly built
// file stays for the caller to delete. A missing schema file is fatal: the
// message is shown and the program-end handler runs. `inicializa` has no effect
// on the file.
bool CriaBanco(const QString& dbPath, const QString& defPath, bool inicializa = true,
               const QStringList& selection = {});

// Brings the database at `dbPath` (closed, usable exclusively) to the structure
// of `defPath`, keeping every row. Work files "ANT" (the file as it was) and
// "NEW" (the work copy) sit beside it. An unchanged structure leaves the file
// untouched. Once the original has been moved aside, any failure puts it back;
// an adaptation interrupted by a crash is recovered at the next call.
bool AdaptaEstrutura(const QString& dbPath, const QString& defPath, bool mostraProgresso);

// How a changed file was brought to its schema.
enum class AdaptMethod {
    None,    // nothing changed (or the adaptation failed)
    InPlace, // a copy of the file got the new fields, indexes, tables and queries
    Rebuilt, // every table of a new file was filled from the old rows
};

// The same, where `allowInPlace` false always rebuilds and `used`, when given,
// receives the way the file was changed.
bool AdaptaEstrutura(const QString& dbPath, const QString& defPath, bool mostraProgresso,
                     bool allowInPlace, AdaptMethod* used);

class AdaptProgress;

// Data fix-ups after a structural change; errors are ignored. `progress`, when
// given, shows the power-factor conversion.
void AtualizaDados(Database& antigo, Database& novo, AdaptProgress* progress = nullptr);

// Puts back a database left by an interrupted adaptation (only "NEW" and/or
// "ANT" present, or a reference file at the database's own path while the
// data sits in "NEW"). Returns true when nothing had to be done or the file
// was recovered. AdaptaEstrutura calls it first.
bool RecoverInterruptedAdaptation(const QString& dbPath);

// Part of `text` before the first `separator`; `text` keeps what follows it.
// Without separator the whole text is returned and `text` becomes empty.
QString SeparaTexto(QString& text, const QString& separator);

// Reads schema lines: trimmed, skipping blank lines and lines starting with an
// apostrophe, counting every physical line.
class DefLineReader {
public:
    explicit DefLineReader(QTextStream& in) : m_in(in) {}
    // Next significant line (LeLinhaDef); at the end of the file the last line
    // read, with atEnd() set.
    QString LeLinhaDef();
    int lineNumber() const { return m_line; }
    bool atEnd() const { return m_atEnd; }

private:
    QTextStream& m_in;
    int m_line = 0;
    bool m_atEnd = false;
    QString m_last;
};

// Sibling work file of a database: extension replaced ("ANT", "NEW", "BAK",
// "PAK", "LDB").
QString siblingPath(const QString& dbPath, const QString& extension);

// What "end the program" does for a fatal schema error. The default quits the
// process; tests install a handler that records the call.
void setProgramEndHandler(std::function<void()> handler);
void endProgram();

} // namespace qv::db
