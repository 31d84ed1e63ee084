/*
 * Keeps one process-wide progress factory in a function-local static and hands out progress
 * objects from it. When no factory is installed, or the installed one returns null, a silent
 * object that ignores every call and never reports a cancel is used instead; makeSilentProgress
 * always returns that silent object.
 */
#include "database/schema/AdaptProgress.h"

namespace qv::db {

namespace {
AdaptProgressFactory& factory() {
    static AdaptProgressFactory f;
    return f;
}

// Shows nothing and is never cancelled (command line, tests, restore).
class SilentProgress : public AdaptProgress {
public:
    void setLabel1(const QString&) override {}
    void setLabel2(const QString&) override {}
    void setOverall(int) override {}
    void setStep(int) override {}
    void setOverallVisible(bool) override {}
    void setCancelEnabled(bool) override {}
    void showWindow() override {}
    void processEvents() override {}
    bool cancelRequested() const override { return false; }
};
} // namespace

void setAdaptProgressFactory(AdaptProgressFactory f) {
    factory() = std::move(f);
}

std::unique_ptr<AdaptProgress> makeAdaptProgress() {
    if (factory()) {
        // A factory that returns a null pointer also falls back to the silent object.
        if (auto p = factory()()) {
            return p;
        }
    }
    return std::make_unique<SilentProgress>();
}

std::unique_ptr<AdaptProgress> makeSilentProgress() {
    return std::make_unique<SilentProgress>();
}

} // namespace qv::db
