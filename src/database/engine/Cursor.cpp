/*
 * Defines the interrupted-error text and stop(), which marks the cursor interrupted and records
 * that error under its source.
 */
#include "database/engine/Cursor.h"

#include "database/engine/EngineError.h"

namespace qv::db {

QString interruptedText() {
    return QStringLiteral("interrupted");
}

void Cursor::stop() {
    m_state = State::Interrupted;
    setError(err::Unexpected, interruptedText(), m_source);
}

} // namespace qv::db
