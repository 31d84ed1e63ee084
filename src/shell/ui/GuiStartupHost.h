#pragma once

#include "shell/Startup.h"

#include <memory>

namespace qv {

class frmSplash;

// Start-up on the desktop: splash, data-folder dialog, busy pointer.
class GuiStartupHost : public StartupHost {
public:
    GuiStartupHost();
    ~GuiStartupHost() override;

    QString chooseDataFolder(const QString& initialFolder) override;
    void showSplash() override;
    void closeSplash() override;
    void processEvents() override;
    void setBusy(bool busy) override;
    void openRegionalSettings() override;

private:
    std::unique_ptr<frmSplash> m_splash;
    bool m_busy = false;
};

} // namespace qv
