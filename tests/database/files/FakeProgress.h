#pragma once

#include "database/schema/AdaptProgress.h"

#include <QStringList>

#include <functional>

namespace qvtest {

// Records what the adaptation window was told to show.
struct ProgressLog {
    QStringList labels1;
    bool overallVisible = true;
    bool cancelEnabled = true;
    int shown = 0;
    std::function<void()> onShow; // runs when the window is shown
};

class FakeProgress : public qv::db::AdaptProgress {
public:
    explicit FakeProgress(ProgressLog& log) : m_log(log) {}
    void setLabel1(const QString& text) override { m_log.labels1.append(text); }
    void setLabel2(const QString&) override {}
    void setOverall(int) override {}
    void setStep(int) override {}
    void setOverallVisible(bool visible) override { m_log.overallVisible = visible; }
    void setCancelEnabled(bool enabled) override { m_log.cancelEnabled = enabled; }
    void showWindow() override {
        ++m_log.shown;
        if (m_log.onShow) {
            m_log.onShow();
        }
    }
    void processEvents() override {}
    bool cancelRequested() const override { return false; }

private:
    ProgressLog& m_log;
};

// Installs a factory of FakeProgress writing to `log` for the life of the
// object.
class FakeProgressScope {
public:
    explicit FakeProgressScope(ProgressLog& log) {
        qv::db::setAdaptProgressFactory([&log] { return std::make_unique<FakeProgress>(log); });
    }
    ~FakeProgressScope() { qv::db::setAdaptProgressFactory({}); }
    FakeProgressScope(const FakeProgressScope&) = delete;
    FakeProgressScope& operator=(const FakeProgressScope&) = delete;
};

} // namespace qvtest
