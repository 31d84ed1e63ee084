#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace qv::db {

// What the adaptation, compaction and repair show while they work. The desktop
// installs a factory that makes the window frmAdapta; without one (command
// line, tests, restore) nothing is shown and cancel is never requested.
class AdaptProgress {
public:
    virtual ~AdaptProgress() = default;
    virtual void setLabel1(const QString& text) = 0; // what is being done
    virtual void setLabel2(const QString& text) = 0; // the database name
    virtual void setOverall(int percent) = 0;        // SGauge
    virtual void setStep(int percent) = 0;           // gTabela
    virtual void setOverallVisible(bool visible) = 0;
    virtual void setCancelEnabled(bool enabled) = 0;
    virtual void showWindow() = 0;
    // Lets the window repaint and take a click on "Cancelar".
    virtual void processEvents() = 0;
    virtual bool cancelRequested() const = 0;
};

using AdaptProgressFactory = std::function<std::unique_ptr<AdaptProgress>()>;

// Installs the factory (the desktop's frmAdapta); an empty one restores "show
// nothing".
void setAdaptProgressFactory(AdaptProgressFactory factory);
// A progress object: the installed window, or one that shows nothing.
std::unique_ptr<AdaptProgress> makeAdaptProgress();
// One that shows nothing, whatever is installed.
std::unique_ptr<AdaptProgress> makeSilentProgress();

} // namespace qv::db
