#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

namespace qvtest {

ScriptedMessages::ScriptedMessages() {
    qv::setMessages(this);
}

ScriptedMessages::~ScriptedMessages() {
    qv::setMessages(nullptr);
    EXPECT_TRUE(m_queue.isEmpty()) << "expected message never shown: "
                                   << (m_queue.isEmpty() ? "" : qPrintable(m_queue.first().part));
}

ScriptedMessages& ScriptedMessages::expect(const QString& textPart, qv::MsgAnswer answer) {
    m_queue.append({textPart, answer});
    return *this;
}

qv::MsgAnswer ScriptedMessages::show(const QString& text, qv::MsgButtons, qv::MsgIcon,
                                     const QString&) {
    m_shown.append(text);
    if (!m_queue.isEmpty() && text.contains(m_queue.first().part)) {
        return m_queue.takeFirst().answer;
    }
    if (m_allowAny) {
        return m_anyAnswer;
    }
    ADD_FAILURE() << "unexpected message: " << qPrintable(text);
    return qv::MsgAnswer::Cancel;
}

} // namespace qvtest
