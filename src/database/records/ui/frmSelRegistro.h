#pragma once

#include "database/records/SelRegistro.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace qv::records {

// The record selector "<table> (Seleção)": a list of the table's rows; returns
// the chosen line's text, nothing when cancelled, or asks the calling window to
// create a record.
class frmSelRegistro : public QDialog {
    Q_OBJECT

public:
    enum Result { Cancelado = 0, Selecionado = 1, NovoRegistro = 2 };

    frmSelRegistro(db::Database& db, const QString& table, const QString& order,
                   const QString& filter, const QString& preselect, bool addNone, bool addAll,
                   const QStringList& fields, QWidget* parent = nullptr);

    // The selected line after "&Selecionar" or a double click.
    QString linhaSelecionada() const { return m_escolha; }
    QListWidget* lista() const { return m_lista; }
    QPushButton* botSelecionar() const { return m_selecionar; }

private:
    void seleciona();

    QListWidget* m_lista = nullptr;
    QPushButton* m_selecionar = nullptr;
    QString m_escolha;
};

} // namespace qv::records
