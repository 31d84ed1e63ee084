/*
 * Supplies the program's fixed title and product name, and builds its version text from the
 * build's major, minor and patch numbers.
 */
#include "core/ProgramInfo.h"

namespace qv {

QString programTitle() {
    return QStringLiteral("QVPROG");
}

QString productName() {
    return QStringLiteral("QVPROG");
}

QString versionText() {
    return QStringLiteral("%1.%2.%3")
        .arg(QV_VERSION_MAJOR)
        .arg(QV_VERSION_MINOR)
        .arg(QV_VERSION_PATCH);
}

} // namespace qv
