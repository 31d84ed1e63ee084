#pragma once

#include "comm/ui/StatusBarPanels.h"
#include "network/GatewayQualification.h"
#include "network/ui/CommDialog.h"

#include <QHash>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qv::db {
class Database;
}
namespace qv::registry {
class InstrumentDatabases;
}

namespace qv::network {

// "Qualificar Gateways da Rede": the gateways of `TbGateway` (or one typed as
// an external address) tested, their lists rebuilt, the list file written and
// opened, the instruments found registered, rows deleted. A command button
// only sets the pending command; the timer tick runs it.
class frmQlGateway : public CommDialog {
    Q_OBJECT
public:
    enum Command { None = -1, Test = 0, Rebuild = 1, ListFile = 2 };

    // The list file's name (empty: cancelled) and how it is shown to the user.
    using FileChooser = std::function<QString()>;
    using FileOpener = std::function<bool(const QString& path)>;

    frmQlGateway(db::Database& mainDb, registry::InstrumentDatabases& bancos,
                 QWidget* parent = nullptr, int tickMs = 1000, QualificationTiming timing = {});
    ~frmQlGateway() override;

    // Replace the save dialog and the desktop's text editor (tests).
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void setFileOpener(FileOpener opener) { m_opener = std::move(opener); }
    // The header's time (tests).
    void setClock(std::function<QString()> now) { m_q->setClock(std::move(now)); }

    // `botComando`(index) and `botRemover` as the user presses them.
    void pressCommand(int index);
    QListWidget* list() const { return m_list; }
    QCheckBox* externalBox() const { return m_external; }
    StatusBarPanels* statusBar() const { return m_bar; }
    int pendingCommand() const { return m_pending; }
    // What the last list file found.
    const ListOutcome& lastList() const { return m_lastList; }

    void EncheLista();

protected:
    void showEvent(QShowEvent* event) override;
    void work() override;
    void unload() override;

private:
    void activate();
    void applyEnabling(bool commandsAllowed);
    // The gateways the next command works on; empty (and told) when none.
    QList<GatewayTarget> targets(QList<int>* rows);
    void TestaIPs();
    void ResetaLista();
    void GeraLista();
    void runTest(QList<GatewayTarget>& targets, const QList<int>& rows);
    void remove();

    db::Database& m_mainDb;
    registry::InstrumentDatabases& m_bancos;
    StatusBarPanels* m_bar = nullptr;
    std::unique_ptr<GatewayQualification> m_q;
    FileChooser m_chooser;
    FileOpener m_opener;
    QList<GatewayTarget> m_gateways; // the arrays, indexed like the entries
    QString m_externalIdent;
    ListOutcome m_lastList;
    QListWidget* m_list = nullptr;
    QLabel* m_listCaption = nullptr;
    QCheckBox* m_external = nullptr;
    QList<QLabel*> m_externalLabels;
    QList<QPushButton*> m_commands;
    QPushButton* m_remove = nullptr;
    bool m_firstActivation = true;
    int m_pending = None;
};

} // namespace qv::network
