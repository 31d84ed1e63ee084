#pragma once

#include "comm/StatusPanels.h"
#include "programming/MaintenanceCommands.h"
#include "programming/ProgrammingSession.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace qv {
class StatusBarPanels;
}

namespace qv::db {
class Database;
}

namespace qv::programming {

// "Manutenção": sends one service command of `Cmd~Equip` to a registered
// instrument. "E&xecutar" only sets the request; the next tick identifies the
// instrument when due and sends the command once.
class frmManut : public QDialog, public StatusPanels {
    Q_OBJECT
public:
    explicit frmManut(db::Database& mainDb, QWidget* parent = nullptr, int tickMs = 900);
    ~frmManut() override;

    void tick();
    int selectInstrument(const QString& ref, const QString& serie);
    // The descriptions listed for the instrument.
    QStringList commandTexts() const;
    // Chooses a listed command and presses "E&xecutar".
    void execute(int index);
    // Whether the last command executed was acknowledged.
    bool lastDone() const { return m_lastDone; }

    void setPanel(const QString& key, const QString& text) override;
    QString panel(const QString& key) const override;

private:
    void changeInstrument();

    db::Database& m_mainDb;
    QTimer m_timer;
    std::unique_ptr<ProgrammingSession> m_session;
    QList<MaintenanceCommand> m_commands;
    StatusBarPanels* m_bar = nullptr;
    QComboBox* m_equip = nullptr;
    QComboBox* m_command = nullptr;
    QPushButton* m_execute = nullptr;
    QLabel* m_location = nullptr;
    int m_counter = 0;
    bool m_changed = true;
    bool m_identified = false;
    int m_pending = -1;
    bool m_lastDone = false;
};

} // namespace qv::programming
