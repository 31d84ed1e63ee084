#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace qv {

// The data-folder dialog shown at start-up when no database is found.
class frmControle : public QDialog {
    Q_OBJECT

public:
    explicit frmControle(QWidget* parent = nullptr);

    // `NomeArqMDB`: the database file looked for.
    void setNomeArqMDB(const QString& name) { m_nomeArqMDB = name; }
    // `Iniciaform`: the initial folder, pre-filled and selected.
    void Iniciaform(const QString& folder);
    // Shows or hides the browse button `botProcura`.
    void setBrowseVisible(bool visible);
    // The confirmed folder; "" when cancelled.
    QString result() const { return m_result; }

    // Shows the dialog modally and returns the folder ("" when cancelled).
    static QString choose(const QString& initialFolder, QWidget* parent = nullptr);

private:
    void browse();
    void accept() override;

    QLineEdit* m_input = nullptr;
    QPushButton* m_browse = nullptr;
    QString m_nomeArqMDB = QStringLiteral("TENORIX.MDB");
    QString m_result;
};

} // namespace qv
