#pragma once

#include "comm/ui/StatusBarPanels.h"
#include "network/GatewayConfig.h"

#include "network/ui/CommDialog.h"

#include <QHash>

#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv::db {
class Database;
}

namespace qv::network {

// "Configuração Gateway - ModBus TCP/IP": finds the gateway connected to this
// computer, shows its identification and MAC, reads and writes its network
// configuration and records it in `TbGateway`. Buttons only set requests;
// the timer tick does the work.
class frmGateway : public CommDialog {
    Q_OBJECT
public:
    explicit frmGateway(db::Database& mainDb, QWidget* parent = nullptr, int tickMs = 1000,
                        GatewayTiming timing = {});
    ~frmGateway() override;

    // Where a new gateway answers (tests point it at the simulator).
    void setFactoryEndpoint(const GatewayEndpoint& e) { m_factory = e; }

    bool found() const { return m_found; }
    QString identificationText() const;
    QString connectionText() const;

    StatusBarPanels* statusBar() const { return m_bar; }

protected:
    void showEvent(QShowEvent* event) override;
    void work() override;

private:
    void activate();
    void applyEnabling(bool inputsOn);
    void BuscaIP();
    void RecebeCnf();
    void EnviaCnf();

    db::Database& m_mainDb;
    StatusBarPanels* m_bar = nullptr;
    std::unique_ptr<GatewayConfigurator> m_cfg;
    GatewayEndpoint m_factory{kFactoryGatewayIp, kFactoryGatewayPort};
    QGroupBox* m_detected = nullptr;
    QLabel* m_ident = nullptr;
    QLabel* m_connection = nullptr;
    QCheckBox* m_external = nullptr;
    QList<QLabel*> m_externalLabels;
    QPushButton* m_receive = nullptr;
    QPushButton* m_send = nullptr;
    bool m_firstActivation = true;
    bool m_inputsOn = false;
    bool m_found = false;
    bool m_searchRequest = false;
    bool m_receiveRequest = false;
    bool m_sendRequest = false;
};

} // namespace qv::network
