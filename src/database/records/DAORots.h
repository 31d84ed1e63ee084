#pragma once

#include "database/records/clsMascara.h"
#include "shell/MenuState.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

namespace qv::db {
class Database;
class Recordset;
} // namespace qv::db

namespace qv::records {

class RecordWindow;

// The record-editing framework of one window: it drives the editable table
// (source 0, table-type, ordered by `vgIndice`) and the browsing list (source
// 1, an SQL set over the same table), keeps both on the same row, runs every
// write in a transaction, turns the engine's concurrency errors into messages
// and calls the window's `Executar` at fixed points.
class DAORots {
public:
    struct Config {
        QString table;           // record source of the editable source
        QString listSql;         // browsing list; empty: the window has none
        QVariantList listParams; // bound values of `listSql`
        QString vgIndice = QStringLiteral("Ordem1");
        QStringList campochave; // key fields of the window
        bool vgTemFiltro = false;
        bool vgTemInclusao = true;
        bool vgTemAlteracao = true;
        bool vgTemExclusao = true;
    };

    explicit DAORots(RecordWindow& window);
    ~DAORots();
    DAORots(const DAORots&) = delete;
    DAORots& operator=(const DAORots&) = delete;

    // Initialising a window on `database` (not owned; it must outlive this).
    bool Inicializa(db::Database& database, const Config& config);
    // Closes the sources (the window's clean-up).
    void Finaliza();

    // The toolbar commands.
    bool Incluir();
    bool Modificar();
    bool Gravar();
    void Cancelar(bool descarta = true);
    bool Excluir();
    // Moves: 0 first, 1 previous, 2 next, 3 last, 9 only re-synchronise.
    bool Mover(int como);

    // Synchronising the two sources.
    bool SincronizaDaLista();   // list -> editable source
    bool SincronizaParaLista(); // editable source -> list

    // Re-reads the browsing list and finds the editable source's row in it.
    void RefreshList();

    int situacao() const { return m_situacao; }
    bool vgPriVez() const { return m_priVez; }
    const QVariantList& ValorChave() const { return m_valorChave; }
    const Config& config() const { return m_config; }
    clsMascara& vgMascara() { return m_mascara; }
    db::Database* database() const { return m_db; }

    // `fData`: 0 editable, 1 list (nullptr when absent).
    db::Recordset* fData(int i) const;
    int fDataCount() const { return m_list ? 2 : (m_table ? 1 : 0); }
    // The source the search dialog searches: the last one.
    db::Recordset* searchSource() const;
    // What the toolbar reads of source i.
    DataSourceInfo sourceInfo(int i) const;

    // Value of a field of the editable source's current row (the edit buffer
    // while inserting or modifying).
    QVariant value(const QString& field) const;
    // Engine type of a field of the editable table (0 when unknown).
    int fieldType(const QString& field) const;

    // The primary index's fields of the editable table, signs removed.
    QStringList keyFields() const { return m_keyFields; }

    // How long the row-lock pause lasts and how often it is retried.
    void setLockRetry(int pauseMs, int retries) {
        m_lockPauseMs = pauseMs;
        m_lockRetries = retries;
    }

private:
    // Fills the bound inputs from the editable source and lets the window show the row.
    void show();
    bool writeInputs();
    bool retryLocked(const std::function<bool()>& op);
    void reportSaveError(int number);
    void reportDeleteError(int number);
    void afterSaveError(bool inserting, int number);
    void fillValorChave();
    void moveTableToPreviousOrFirst();

    RecordWindow& m_window;
    db::Database* m_db = nullptr;
    Config m_config;
    std::unique_ptr<db::Recordset> m_table;
    std::unique_ptr<db::Recordset> m_list;
    QStringList m_keyFields;
    QVariantList m_valorChave;
    clsMascara m_mascara;
    int m_situacao = 1;
    bool m_priVez = false;
    int m_lockPauseMs = 3;
    int m_lockRetries = 10;
};

} // namespace qv::records
