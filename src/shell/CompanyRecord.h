#pragma once

#include "core/Config.h"
#include "core/ProgramState.h"

namespace qv::db {
class Database;
}

namespace qv {

// Name given to the company record when the table is empty.
inline const QString kDefaultCompanyName = QStringLiteral("Tenorix Sistemas Eletrônicos");

// Reads the first row of `cnf~emp` (company name, registry numbers, address,
// telephone) into the state; adds a row with the default company name first when
// the table is empty. False when the table cannot be read or written (the engine
// error is left in place for the caller).
bool LeEmpresa(db::Database& mainDb, ProgramState& s);

// Writes the company fields of the state into the first row of `cnf~emp`
// (adding it when the table is empty). False on an engine error.
bool GravaEmpresa(db::Database& mainDb, const ProgramState& s);

// The company step of CarregaConfig bound to the open main database.
CompanyLoader companyLoader(db::Database& mainDb);

} // namespace qv
