/*
 * Reads and writes the company row of the `cnf~emp` table, always working on its first row, and
 * wraps the read as the company-loading step bound to one database. When the table is empty, the
 * read first adds a row with the default name, so it always has a row to read.
 */
#include "shell/CompanyRecord.h"

#include "database/engine/Database.h"
#include "database/engine/Recordset.h"

namespace qv {

bool LeEmpresa(db::Database& mainDb, ProgramState& s) {
    const auto rs = mainDb.openTable(QStringLiteral("cnf~emp"));
    if (!rs) {
        return false;
    }
    if (rs->recordCount() == 0) {
        // On an empty table, the default row is written before the read, so the read returns the
        // default name instead of failing; if any step fails, the pending row is cancelled.
        if (!rs->addNew() || !rs->setValue(QStringLiteral("Empresa"), kDefaultCompanyName) ||
            !rs->update()) {
            rs->cancelUpdate();
            return false;
        }
    }
    // The first row is also the one just added when the table was empty.
    if (!rs->moveFirst() || rs->isEOF()) {
        return false;
    }
    const auto text = [&](const char* field) { return rs->value(QLatin1String(field)).toString(); };
    s.Empresa = text("Empresa");
    s.CNPJ = text("CNPJ");
    s.Insc_Est = text("Insc_Est");
    s.endereco = text("endereco");
    s.CEP = text("CEP");
    s.Cidade = text("Cidade");
    s.UF = text("UF");
    s.Fone = text("Fone");
    return true;
}

bool GravaEmpresa(db::Database& mainDb, const ProgramState& s) {
    const auto rs = mainDb.openTable(QStringLiteral("cnf~emp"));
    if (!rs) {
        return false;
    }
    const bool adding = rs->recordCount() == 0;
    // An empty table gets a new row; otherwise the first row is edited, and other rows are never
    // touched.
    if (adding ? !rs->addNew() : (!rs->moveFirst() || !rs->edit())) {
        return false;
    }
    const std::pair<const char*, const QString*> fields[] = {
        {"Empresa", &s.Empresa},
        {"CNPJ", &s.CNPJ},
        {"Insc_Est", &s.Insc_Est},
        {"endereco", &s.endereco},
        {"CEP", &s.CEP},
        {"Cidade", &s.Cidade},
        {"UF", &s.UF},
        {"Fone", &s.Fone},
    };
    // A field that cannot be set cancels the whole update, so no partly written company row is
    // saved.
    for (const auto& [field, value] : fields) {
        if (!rs->setValue(QLatin1String(field), *value)) {
            rs->cancelUpdate();
            return false;
        }
    }
    if (!rs->update()) {
        rs->cancelUpdate();
        return false;
    }
    return true;
}

CompanyLoader companyLoader(db::Database& mainDb) {
    // The loader holds the database by reference, so the database must outlive it.
    return [&mainDb](ProgramState& s) { return LeEmpresa(mainDb, s); };
}

} // namespace qv
