#pragma once

#include "database/records/clsMascara.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qv::records {

class DAORots;
class MascaraFiltro;

// The search dialog "Pesquisa ": finds the first, last, next or previous row of
// the window's browsing list whose field compares with the typed value, and
// brings the window to it. Remembers the last search per window.
class frmPesquisa : public QDialog {
    Q_OBJECT

public:
    // `windowName` keys the remembered search; `caption` is the window's.
    frmPesquisa(DAORots& dao, const QString& windowName, const QString& caption,
                QWidget* parent = nullptr);
    ~frmPesquisa() override;

    // True when the window's searched source is a table (message shown): the
    // dialog must not be shown.
    bool isRefused() const { return m_refused; }

    // 0 first, 1 last, 2 next, 3 previous. False when nothing matched.
    bool busca(int como);

    QComboBox* cbCampo() const { return m_campo; }
    QComboBox* cbOperador() const { return m_operador; }
    QLineEdit* txtValor() const { return m_valor; }

private:
    void escolheCampo(int index, bool keepValue);
    void escolheOperador(int index);
    void lembra();

    DAORots& m_dao;
    QString m_windowName;
    bool m_refused = false;
    int m_lastField = -1;
    QList<int> m_fieldIndex; // list position -> field of the source
    clsMascara m_mascara;
    MascaraFiltro* m_filtro = nullptr;
    QComboBox* m_campo = nullptr;
    QComboBox* m_operador = nullptr;
    QLineEdit* m_valor = nullptr;
};

} // namespace qv::records
