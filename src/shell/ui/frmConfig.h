#pragma once

#include "database/records/clsMascara.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace qv {

namespace db {
class Database;
}
namespace records {
class MascaraFiltro;
}

// "Configuração do Sistema": data folder, serial port and its device, options,
// language, company record and access password. OK saves everything; a new
// data folder is reported to the caller, which restarts start-up on it.
class frmConfig : public QDialog {
    Q_OBJECT

public:
    enum class Outcome { Cancelled, Saved, DataFolderChanged };

    // `mainDb` holds the company record (`cnf~emp`); it must stay open while
    // the dialog is shown.
    frmConfig(db::Database* mainDb, QWidget* parent = nullptr);

    Outcome outcome() const { return m_outcome; }
    // The data folder that was saved, with its final "/".
    QString dataFolder() const { return m_savedFolder; }

    // The stored password form the window holds (saved only by OK).
    QString storedPassword() const { return m_storedPassword; }

    // "Alterar &Senha...": the current password, then the new one twice.
    void changePassword();
    // "...": picks the main database of another data folder.
    void browseDataFolder();
    // "&Detectar..": the port scan.
    void detectPort();

    void accept() override;

    QLineEdit* edBox(int index) const { return m_edBox.value(index); }

private:
    QLineEdit* addInput(int index, int maxLength, const QString& mask, int fieldType);
    void loadValues();
    void showDevice(int port);
    void keepDevice();
    bool saveCompany();

    db::Database* m_mainDb = nullptr;
    records::clsMascara m_mascara;
    records::MascaraFiltro* m_filtro = nullptr;
    QHash<int, QLineEdit*> m_edBox;
    QComboBox* m_cbSerial = nullptr;
    QComboBox* m_cbDevice = nullptr;
    QSpinBox* m_upd1 = nullptr;
    QCheckBox* m_ckFluxo = nullptr;
    QCheckBox* m_ckColauto = nullptr;
    QCheckBox* m_ckGprs = nullptr;
    QComboBox* m_cbLingua = nullptr;
    QString m_storedPassword;
    QString m_savedFolder;
    // Device path typed or chosen per port number, saved by OK.
    QHash<int, QString> m_devices;
    int m_shownPort = 0;
    Outcome m_outcome = Outcome::Cancelled;
};

} // namespace qv
