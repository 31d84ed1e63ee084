/*
 * Builds the progress dialog that the core drives through AdaptProgress, and registers a factory
 * so the core can get one on demand. The dialog itself stores only the cancel flag; the labels and
 * bars show whatever the core sends. install captures the parent in a QPointer. Each factory call
 * wraps a new frmAdapta in OwnedProgress, which forwards a call only while that dialog still
 * exists. If the dialog has already been destroyed, updates do nothing and cancelRequested returns
 * false.
 */
#include "database/ui/frmAdapta.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::db {

frmAdapta::frmAdapta(QWidget* parent)
    : QDialog(parent), lbl1(new QLabel(this)), lbl2(new QLabel(this)),
      SGauge(new QProgressBar(this)), gTabela(new QProgressBar(this)),
      botCancelar(new QPushButton(QStringLiteral("Cancelar"), this)) {
    setObjectName(QStringLiteral("frmAdapta"));
    // Application modal, so while the window is up the user cannot reach the program's other
    // windows, only the Cancelar button here.
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(420);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl2->setObjectName(QStringLiteral("lbl2"));
    SGauge->setObjectName(QStringLiteral("SGauge"));
    gTabela->setObjectName(QStringLiteral("gTabela"));
    botCancelar->setObjectName(QStringLiteral("botCancelar"));
    SGauge->setRange(0, 100);
    gTabela->setRange(0, 100);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl1);
    layout->addWidget(lbl2);
    layout->addWidget(SGauge);
    layout->addWidget(gTabela);
    layout->addWidget(botCancelar, 0, Qt::AlignRight);
    // The flag is only ever set, never cleared, so one click stays a request for the rest of the
    // dialog's life; the core learns of it only through cancelRequested.
    connect(botCancelar, &QPushButton::clicked, this, [this] { m_cancel = true; });
}

void frmAdapta::setLabel1(const QString& text) {
    lbl1->setText(text);
}

void frmAdapta::setLabel2(const QString& text) {
    lbl2->setText(text);
    // An empty second line is hidden rather than left as a blank row.
    lbl2->setVisible(!text.isEmpty());
}

void frmAdapta::setOverall(int percent) {
    SGauge->setValue(percent);
}

void frmAdapta::setStep(int percent) {
    gTabela->setValue(percent);
}

void frmAdapta::setOverallVisible(bool visible) {
    SGauge->setVisible(visible);
}

void frmAdapta::setCancelEnabled(bool enabled) {
    botCancelar->setEnabled(enabled);
}

void frmAdapta::showWindow() {
    show();
    raise();
    // Handles pending events once so the window is painted before the caller goes back to its
    // work.
    processEvents();
}

void frmAdapta::processEvents() {
    // Processes events for at most 20 ms per call, so a caller working in the GUI thread keeps the
    // window and the Cancelar click responsive without stalling for long.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

namespace {
// Lets the core own the window it asked for while its parent may go first.
class OwnedProgress : public AdaptProgress {
public:
    explicit OwnedProgress(QWidget* parent) : m_form(new frmAdapta(parent)) {}
    ~OwnedProgress() override {
        // The QPointer is null when the parent already destroyed the dialog; then there is nothing
        // to delete or hide.
        if (m_form) {
            // deleteLater defers the delete to the event loop, and hide takes the window off
            // screen right away.
            m_form->deleteLater();
            m_form->hide();
        }
    }
    void setLabel1(const QString& t) override {
        call([&](frmAdapta& f) { f.setLabel1(t); });
    }
    void setLabel2(const QString& t) override {
        call([&](frmAdapta& f) { f.setLabel2(t); });
    }
    void setOverall(int p) override {
        call([&](frmAdapta& f) { f.setOverall(p); });
    }
    void setStep(int p) override {
        call([&](frmAdapta& f) { f.setStep(p); });
    }
    void setOverallVisible(bool v) override {
        call([&](frmAdapta& f) { f.setOverallVisible(v); });
    }
    void setCancelEnabled(bool e) override {
        call([&](frmAdapta& f) { f.setCancelEnabled(e); });
    }
    void showWindow() override {
        call([](frmAdapta& f) { f.showWindow(); });
    }
    void processEvents() override {
        call([](frmAdapta& f) { f.processEvents(); });
    }
    bool cancelRequested() const override { return m_form && m_form->cancelRequested(); }

private:
    template <typename F> void call(F&& f) {
        if (m_form) {
            f(*m_form);
        }
    }
    QPointer<frmAdapta> m_form;
};
} // namespace

void frmAdapta::install(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    setAdaptProgressFactory([owner]() -> std::unique_ptr<AdaptProgress> {
        // owner.data() is null once the parent is gone, so the window is then created without a
        // parent.
        return std::make_unique<OwnedProgress>(owner.data());
    });
}

} // namespace qv::db
