#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace qv::db {
class Database;
}

namespace qv::collection {

// "Selecionar Equipamentos": ticks the fixed instruments an automatic run
// collects, and (with automatic collection on) the period of the runs.
class frmSelEquip : public QDialog {
    Q_OBJECT

public:
    frmSelEquip(db::Database& mainDb, QWidget* parent = nullptr);

    // `pSelEquip`: given before the dialog is shown, read after it.
    void setSelection(const QString& selection) { m_selection = selection; }
    const QString& selection() const { return m_selection; }
    // `pOk`: the dialog ended with "O K".
    bool ok() const { return m_ok; }

    // First activation: the period settings into the inputs, the list filled.
    // False (after a warning) when no instrument is registered.
    bool activate();
    // "Marcar todos" / "Desmarcar todos".
    void tickAll(bool on);
    void botOk_Click();
    void botCancelar_Click();

    QListWidget* lsEquip() const { return m_list; }
    QGroupBox* fraProgramacao() const { return m_programacao; }
    QRadioButton* optPeriodo(int i) const { return m_options.value(i); }
    QLineEdit* edIntervalo() const { return m_intervalo; }
    QPushButton* botOk() const { return m_ok_button; }

    int exec() override;

private:
    db::Database& m_db;
    QString m_selection;
    bool m_ok = false;
    bool m_activated = false;
    QListWidget* m_list = nullptr;
    QGroupBox* m_programacao = nullptr;
    QList<QRadioButton*> m_options;
    QLineEdit* m_intervalo = nullptr;
    QLineEdit* m_horaDia = nullptr;
    QLineEdit* m_dia = nullptr;
    QLineEdit* m_horaMes = nullptr;
    QPushButton* m_ok_button = nullptr;
};

} // namespace qv::collection
