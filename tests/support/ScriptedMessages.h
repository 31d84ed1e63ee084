#pragma once

#include "core/Messages.h"

#include <QList>
#include <QStringList>

namespace qvtest {

// Messages with scripted answers. Each expect() queues one message that must
// arrive, in order, with text containing `textPart`; the queued answer is
// returned. An unexpected message fails the running test. Installs itself on
// construction and restores the previous handler on destruction.
class ScriptedMessages : public qv::Messages {
public:
    ScriptedMessages();
    ~ScriptedMessages() override;

    ScriptedMessages& expect(const QString& textPart, qv::MsgAnswer answer = qv::MsgAnswer::Ok);
    // Queues a text question whose prompt contains `promptPart`, answered with
    // `answer` ("" stands for Cancel); it takes its turn among the messages.
    ScriptedMessages& expectInput(const QString& promptPart, const QString& answer);
    // Accept any message without failing, answering `answer` (for noisy paths).
    void allowAny(qv::MsgAnswer answer) {
        m_allowAny = true;
        m_anyAnswer = answer;
    }

    qv::MsgAnswer show(const QString& text, qv::MsgButtons buttons, qv::MsgIcon icon,
                       const QString& title) override;
    QString input(const QString& prompt, const QString& title, const QString& proposal) override;

    // Every message and text question shown so far, in order, with its title.
    const QStringList& shown() const { return m_shown; }
    const QStringList& titles() const { return m_titles; }
    // The proposals of the text questions, in order.
    const QStringList& proposals() const { return m_proposals; }
    // True when every expected message was shown.
    bool allShown() const { return m_queue.isEmpty(); }

private:
    struct Expected {
        QString part;
        qv::MsgAnswer answer;
        bool isInput = false;
        QString text; // the answer of a text question
    };
    QList<Expected> m_queue;
    QStringList m_shown;
    QStringList m_titles;
    QStringList m_proposals;
    bool m_allowAny = false;
    qv::MsgAnswer m_anyAnswer = qv::MsgAnswer::Ok;
};

} // namespace qvtest
