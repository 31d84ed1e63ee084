/*
 * Stands in as the message handler. show() and input() check each call against the head of an
 * ordered queue of expected texts and answer from that entry. They also record every text, title
 * and proposal that is shown.
 */
#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

namespace qvtest {

ScriptedMessages::ScriptedMessages() {
    qv::setMessages(this);
}

ScriptedMessages::~ScriptedMessages() {
    qv::setMessages(nullptr);
    // Any expectation still queued fails the test, and the first one is named.
    EXPECT_TRUE(m_queue.isEmpty()) << "expected message never shown: "
                                   << (m_queue.isEmpty() ? "" : qPrintable(m_queue.first().part));
}

ScriptedMessages& ScriptedMessages::expect(const QString& textPart, qv::MsgAnswer answer) {
    m_queue.append({textPart, answer, false, {}});
    return *this;
}

ScriptedMessages& ScriptedMessages::expectInput(const QString& promptPart, const QString& answer) {
    m_queue.append({promptPart, qv::MsgAnswer::Ok, true, answer});
    return *this;
}

qv::MsgAnswer ScriptedMessages::show(const QString& text, qv::MsgButtons, qv::MsgIcon,
                                     const QString& title) {
    m_shown.append(text);
    m_titles.append(title);
    // Only the head of the queue is considered, and only if it is a plain message: a text question
    // at the head makes this message unexpected, even when its text matches.
    if (!m_queue.isEmpty() && !m_queue.first().isInput && text.contains(m_queue.first().part)) {
        return m_queue.takeFirst().answer;
    }
    // allowAny() covers only calls the queue does not match, and those calls are still recorded.
    if (m_allowAny) {
        return m_anyAnswer;
    }
    ADD_FAILURE() << "unexpected message: " << qPrintable(text);
    return qv::MsgAnswer::Cancel;
}

QString ScriptedMessages::input(const QString& prompt, const QString& title,
                                const QString& proposal) {
    m_shown.append(prompt);
    m_titles.append(title);
    m_proposals.append(proposal);
    if (!m_queue.isEmpty() && m_queue.first().isInput && prompt.contains(m_queue.first().part)) {
        return m_queue.takeFirst().text;
    }
    if (m_allowAny) {
        // An empty answer, which stands for Cancel.
        return {};
    }
    ADD_FAILURE() << "unexpected text question: " << qPrintable(prompt);
    return {};
}

} // namespace qvtest
