#pragma once

#include "shell/ui/InnerWindow.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QPlainTextEdit;

namespace qv {
class Principal;
}
namespace qv::db {
class Database;
}

namespace qv::db {

// "Informações sobre &DB": the structure of the main database and of every
// instrument database (tables with their fields, indexes and record count,
// stored queries with their SQL). It only reads.
class frmInfoDB : public QWidget, public InnerWindow {
    Q_OBJECT

public:
    // `instrumentPaths`: the instrument database files, opened for this window
    // and closed with it; the main database stays open.
    frmInfoDB(Database& mainDb, const QStringList& instrumentPaths, Principal* principal,
              QWidget* parent = nullptr);
    ~frmInfoDB() override;

    int vgTipo() const override { return KindInformation; }
    QString vgTitulo() const override { return windowTitle(); }
    int vgCaracteristica() const override { return 0; }
    QWidget* Painel() const override { return m_painel; }

    // One line of `lstCampos` or `lstIndices`, as the window shows it.
    static QString fieldLine(const QString& name, int type, int size);
    static QString indexLine(const QString& name, const QString& fields, bool primary, bool unique);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    void listObjects();
    void showTable();
    void showQuery();
    void releaseDatabases();

    Database& m_mainDb;
    Principal* m_principal = nullptr;
    std::vector<std::unique_ptr<Database>> m_opened;
    // Every listed database, the main one first; list lines remember an index here.
    std::vector<Database*> m_databases;
    QWidget* m_painel = nullptr;
    QListWidget* m_lstTabelas = nullptr;
    QListWidget* m_lstCampos = nullptr;
    QListWidget* m_lstIndices = nullptr;
    QListWidget* m_lstConsultas = nullptr;
    QLabel* m_labNReg = nullptr;
    QPlainTextEdit* m_txtSQL = nullptr;
    bool m_released = false;
};

} // namespace qv::db
