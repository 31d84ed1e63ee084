#pragma once

#include "archive/Archiver.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace qv::archive {

// The archiving and transport wizard: kind, instrument, period, destination
// folder and volume size, then the package is made (`Archiver`) and the
// result shown, with an offer to send it through the desktop's mail client.
// The caller releases the databases before showing it and opens them again
// afterwards: the package is made with every database in exclusive use.
class frmArqWiz : public QDialog {
    Q_OBJECT
public:
    // `portable` says, per instrument, whether its model is a portable
    // analyzer, whose packages are made of chosen collections.
    frmArqWiz(QString dataDir, QList<Archiver::Instrument> instruments, QList<bool> portable,
              QWidget* parent = nullptr);

    // Pages: 1 kind, 2 instrument, 3 period, 4 destination, 5 working, 6 result.
    int page() const { return m_page; }
    QString indexPath() const { return m_indexPath; }
    QStringList packageFiles() const;

    // The button actions, for the window's own buttons and for tests.
    void next();
    void back();
    void cancel();

    // The mail client's command lines for the package, one message per
    // volume ("xdg-email" and its arguments): the subject ends with the
    // message's number and the count in braces, the first message carries
    // the index with volume 1. Empty before a package exists.
    QList<QStringList> mailCommands() const;

    // Closing: offers compaction when a dead archive deleted records.
    void done(int result) override;

private:
    void showPage(int page);
    bool validate();
    bool run();
    PackageKind kind() const;
    // `BACKUP` for a backup, `ArqWiz` for the other kinds.
    QString settingsSection() const;
    void loadDestination();
    // Whether the package is made of chosen collections (`lsColetas`).
    bool byCollections() const;
    void fillCollections();

    QString m_dataDir;
    QList<Archiver::Instrument> m_instruments;
    QList<bool> m_portable;
    QList<Archiver::Collection> m_collections; // the rows of `lsColetas`
    int m_page = 1;
    bool m_running = false;
    bool m_cancel = false;
    QString m_indexPath;
    int m_volumes = 0;
    bool m_deleted = false;
    QStringList m_compact; // instrument databases a dead archive deleted from

    QStackedWidget* m_stack = nullptr;
    QRadioButton* m_opTipo[3] = {};
    QComboBox* m_cbEquip = nullptr;
    QCheckBox* m_ckTdEquip = nullptr;
    QCheckBox* m_ckConfig = nullptr;
    QListWidget* m_lsColetas = nullptr;
    QDateEdit* m_dtControl[2] = {};
    QLineEdit* m_pasta = nullptr;
    QComboBox* m_cbSize = nullptr;
    QProgressBar* m_bBarra = nullptr;
    QLabel* m_lbStatus = nullptr;
    QLabel* m_lbStatus10 = nullptr;
    QPushButton* m_botAnterior = nullptr;
    QPushButton* m_botProximo = nullptr;
    QPushButton* m_botCancelar = nullptr;
    QPushButton* m_botEmail = nullptr;
};

} // namespace qv::archive
