#pragma once

#include "database/schema/AdaptProgress.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv::db {

// Progress window of the structure adaptation, compaction and repair: two
// labels, the overall bar SGauge, the step bar gTabela and "Cancelar". The
// core drives it through AdaptProgress.
class frmAdapta : public QDialog, public AdaptProgress {
    Q_OBJECT
public:
    explicit frmAdapta(QWidget* parent = nullptr);

    void setLabel1(const QString& text) override;
    void setLabel2(const QString& text) override;
    void setOverall(int percent) override;
    void setStep(int percent) override;
    void setOverallVisible(bool visible) override;
    void setCancelEnabled(bool enabled) override;
    void showWindow() override;
    void processEvents() override;
    bool cancelRequested() const override { return m_cancel; }

    // Makes the core show this window for every adaptation, compaction and
    // repair, owned by `parent`.
    static void install(QWidget* parent);

private:
    QLabel* lbl1;
    QLabel* lbl2;
    QProgressBar* SGauge;
    QProgressBar* gTabela;
    QPushButton* botCancelar;
    bool m_cancel = false;
};

} // namespace qv::db
