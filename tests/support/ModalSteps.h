#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace qvtest {

// Acts on modal dialogs one after the other as they open: step N runs on the
// first modal dialog of its type that no earlier step acted on. Dialogs left
// open when the steps object dies (a failed test) are rejected.
class ModalSteps {
public:
    ModalSteps() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    }
    ~ModalSteps() {
        m_timer.stop();
        for (int i = 0; i < 5; ++i) {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                d->reject();
            }
        }
    }

    template <typename T> ModalSteps& then(std::function<void(T*)> action) {
        m_steps.push_back([action](QWidget* w) {
            auto* t = qobject_cast<T*>(w);
            if (t == nullptr) {
                return false;
            }
            action(t);
            return true;
        });
        m_timer.start();
        return *this;
    }

    bool done() const { return m_steps.empty(); }

private:
    void poll() {
        if (m_steps.empty()) {
            m_timer.stop();
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr || !w->isVisible() || w->property("qvtest-acted").toBool()) {
            if (++m_idle > 1000) {
                ADD_FAILURE() << "a modal dialog the test waits for never opened";
                m_steps.clear();
            }
            return;
        }
        m_idle = 0;
        // Marked first: the step may open the next dialog before it returns.
        w->setProperty("qvtest-acted", true);
        auto step = std::move(m_steps.front());
        m_steps.pop_front();
        if (!step(w)) {
            ADD_FAILURE() << "unexpected modal dialog " << w->metaObject()->className();
            if (auto* d = qobject_cast<QDialog*>(w)) {
                d->reject();
            }
        }
    }

    QTimer m_timer;
    std::deque<std::function<bool(QWidget*)>> m_steps;
    int m_idle = 0;
};

} // namespace qvtest
