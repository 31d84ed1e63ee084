/*
 * Creates the folder under the system temporary path, named qvtest- followed by a random suffix.
 */
#include "support/TempDir.h"

namespace qvtest {

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/qvtest-XXXXXX")) {}

} // namespace qvtest
