#pragma once

#include "archive/PackageIndex.h"
#include "archive/Restorer.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace qv::archive {

// The restore wizard: restore type, the package's index file, its summary,
// the restore (`Restorer`) and the result. Like the archiving wizard it runs
// with the databases released by the caller, who runs start-up again after
// it closes (the restored registry and databases are read afresh).
class frmResWiz : public QDialog {
    Q_OBJECT
public:
    explicit frmResWiz(QString dataDir, QWidget* parent = nullptr);

    // Pages: 1 type, 2 file, 3 summary, 4 restoring, 5 result.
    int page() const { return m_page; }
    // True when records were added (compaction was offered on closing).
    bool recordsAdded() const { return m_added; }
    Restorer::Outcome outcome() const { return m_outcome; }
    std::array<qint64, 4> counts() const { return m_counts; }

    void setPackage(const QString& indexPath);
    void next();
    void back();
    void cancel();

    // Closing: offers compaction of the databases that received records.
    void done(int result) override;

private:
    void showPage(int page);
    bool validate();
    bool restore();
    PackageKind kind() const;

    QString m_dataDir;
    int m_page = 1;
    bool m_running = false;
    bool m_cancel = false;
    bool m_added = false;
    Restorer::Outcome m_outcome = Restorer::Outcome::Failed;
    std::array<qint64, 4> m_counts{};
    QStringList m_changed;
    PackageIndex m_index;

    QStackedWidget* m_stack = nullptr;
    QRadioButton* m_opTipo[4] = {};
    QLineEdit* m_edBox = nullptr;
    QLabel* m_lbData = nullptr;
    QLabel* m_lbStatus10 = nullptr;
    QListWidget* m_lsEquip = nullptr;
    QLabel* m_lbStatus4 = nullptr;
    QLabel* m_lbStatus5 = nullptr;
    QProgressBar* m_bBarra = nullptr;
    QLabel* m_lbStatus3 = nullptr;
    QPushButton* m_botAnterior = nullptr;
    QPushButton* m_botProximo = nullptr;
    QPushButton* m_botCancelar = nullptr;
};

} // namespace qv::archive
