#pragma once

#include <QStringList>

namespace qv {

// `qvprog-cli equip`: the equipment registry without windows, with the same
// validations and database creation as the registry window.
//   equip list
//   equip add --ref R --serie S --protocol S|M --medium S|T|G|M --address N
//             --speed CODE [--ip IP] [--port P] [--location TEXT]
//   equip delete --ref R --serie S --yes
//   equip import FILE      (CSV whose header names `Equip` fields)
// `--data DIR` (anywhere) names the data folder. Returns the exit status: 0
// done, 1 refused (the message on stderr, nothing changed), 2 usage error.
int runEquipCommand(const QStringList& args);

} // namespace qv
