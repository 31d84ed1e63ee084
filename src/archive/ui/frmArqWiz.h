#pragma once

#include "archive/Archiver.h"
#include "archive/Delivery.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace qv::archive {

class WorkFolder;

// The archiving and transport wizard: kind, instrument, period, destination
// and volume size, folder or e-mail, then the package is made (`Archiver`),
// the result shown and the package delivered: copied disk by disk to a
// removable medium, written into a folder, or handed to the desktop's mail
// client one message per volume. The caller releases the databases before
// showing it and opens them again afterwards: the package is made with every
// database in exclusive use.
class frmArqWiz : public QDialog {
    Q_OBJECT
public:
    // `portable` says, per instrument, whether its model is a portable
    // analyzer, whose packages are made of chosen collections.
    frmArqWiz(QString dataDir, QList<Archiver::Instrument> instruments, QList<bool> portable,
              QWidget* parent = nullptr);
    ~frmArqWiz() override;

    // Pages: 1 kind, 2 instrument, 3 period, 4 destination and size,
    // 5 folder, 6 e-mail, 7 making the package, 8 result, 9 delivery.
    int page() const { return m_page; }
    QString indexPath() const { return m_indexPath; }
    QStringList packageFiles() const;
    // "Vol i/n:  name" for every file delivered.
    QStringList delivered() const { return m_delivered; }

    // Replaces the mounted filesystems found at start (tests).
    void setDestinations(const QList<Destination>& destinations);
    // Replaces the start of the mail client (tests): false = it did not start.
    void setMailStarter(std::function<bool(const QStringList&)> start);

    // The button actions, for the window's own buttons and for tests.
    void next();
    void back();
    void cancel();
    // "&Nova Pasta" of the folder page.
    void newFolder();

    // Closing: offers compaction when a dead archive deleted records.
    void done(int result) override;

private:
    void showPage(int page);
    bool validate();
    bool run();
    bool deliver();
    void deliveryCancelled();
    PackageKind kind() const;
    // `BACKUP` for a backup, `ArqWiz` for the other kinds.
    QString settingsSection() const;
    void loadDestination();
    void fillSizes();
    Destination destination() const;
    bool folderNeeded() const;
    // Whether the package is made of chosen collections (`lsColetas`).
    bool byCollections() const;
    void fillCollections();
    void updatePanel();
    void removePackage();

    QString m_dataDir;
    QList<Archiver::Instrument> m_instruments;
    QList<bool> m_portable;
    QList<Archiver::Collection> m_collections; // the rows of `lsColetas`
    QList<Destination> m_destinations;         // the rows of `cbDrive`
    std::function<bool(const QStringList&)> m_startMail;
    std::unique_ptr<WorkFolder> m_stage; // a removable medium's package until copied
    int m_page = 1;
    bool m_running = false;
    bool m_cancel = false;
    bool m_subjectEdited = false;
    bool m_deliveryFailed = false;
    QString m_indexPath;
    int m_volumes = 0;
    bool m_deleted = false;
    QStringList m_compact; // instrument databases a dead archive deleted from
    QStringList m_delivered;

    QStackedWidget* m_stack = nullptr;
    QRadioButton* m_opTipo[3] = {};
    QComboBox* m_cbEquip = nullptr;
    QCheckBox* m_ckTdEquip = nullptr;
    QCheckBox* m_ckConfig = nullptr;
    QListWidget* m_lsColetas = nullptr;
    QDateEdit* m_dtControl[2] = {};
    QLabel* m_lbPainel[2] = {};
    QComboBox* m_cbDrive = nullptr;
    QComboBox* m_cbSize = nullptr;
    QLineEdit* m_pasta = nullptr;
    QLineEdit* m_edRecipients = nullptr;
    QLineEdit* m_edSubject = nullptr;
    QPlainTextEdit* m_edBody = nullptr;
    QProgressBar* m_bBarra = nullptr;
    QLabel* m_lbStatus = nullptr;
    QLabel* m_lbStatus10 = nullptr;
    QLabel* m_lbStatus9 = nullptr;
    QPushButton* m_botAnterior = nullptr;
    QPushButton* m_botProximo = nullptr;
    QPushButton* m_botCancelar = nullptr;
};

} // namespace qv::archive
