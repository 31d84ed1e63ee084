#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// qvprog-cli --data DIR migrate --to URL [--replace] | --from URL [--replace]:
// copies the data folder's databases into a database server, or a server's
// back into the folder, and checks every table afterwards. Exit status 0 on
// success, 1 when the copy failed or was refused, 2 on a usage error.
int runMigrateCommand(const QString& dataFolder, const QStringList& args);

} // namespace qv
