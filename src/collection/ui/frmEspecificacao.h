#pragma once

#include "collection/CollectionSession.h"

#include <QDialog>
#include <QList>

class QKeyEvent;
class QLabel;
class QPushButton;
class QTableWidget;

namespace qv::db {
class Database;
}

namespace qv::collection {

// "Especificação das Coletas": the runs of a portable analyzer's collection in
// a grid, each assigned to a client of `Clientes` and a location, or
// discarded. The runs are edited in a copy handed back only when confirmed.
class frmEspecificacao : public QDialog {
    Q_OBJECT

public:
    enum Column { ColNumero, ColInicio, ColFinal, ColCliente, ColNome, ColLocal, ColumnCount };

    frmEspecificacao(db::Database& mainDb, const QList<RunSpecification>& runs,
                     QWidget* parent = nullptr);

    // With no runs there is nothing to specify: closes at once, unconfirmed.
    int exec() override;

    // True once "O K" accepted the runs.
    bool bOk() const { return m_ok; }
    const QList<RunSpecification>& runs() const { return m_runs; }

    // Asks for a new client's name and adds it to `Clientes`; returns its code
    // followed by ")" (as the record selector's lines end), "" when nothing
    // was created.
    QString NovoCliente();

    // What a click on a run's client cell does: the record selector on
    // `Clientes`, then the location question.
    void selecionaCliente(int row);

    QTableWidget* Grid() const { return m_grid; }
    QLabel* lbDica() const { return m_dica; }
    QPushButton* botOk() const { return m_botOk; }
    QPushButton* botCancelar() const { return m_botCancelar; }

signals:
    // A key the grid does not take (the program beeps).
    void keyRefused();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void confirma();
    void mostraLinha(int row);
    void aplicaCodigo(int row, const QString& code);
    void digitaCliente(int row, const QString& client);
    bool gridKey(QKeyEvent* key);
    void recusa();

    db::Database& m_db;
    QList<RunSpecification> m_runs;
    QString m_ultimoLocal; // proposed for runs that have no location yet
    bool m_ok = false;
    QTableWidget* m_grid = nullptr;
    QLabel* m_dica = nullptr;
    QPushButton* m_botOk = nullptr;
    QPushButton* m_botCancelar = nullptr;
};

// Shows the dialog modally over `parent`. Confirmed: `runs` now holds the
// runs as edited; Cancelled (also with no runs): `runs` keeps its clients and
// takes only the locations typed, which the runs keep until they are assigned.
SpecificationAnswer showSpecificationDialog(QWidget* parent, db::Database& mainDb,
                                            QList<RunSpecification>& runs);

} // namespace qv::collection
