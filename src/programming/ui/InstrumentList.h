#pragma once

#include <QHash>
#include <QString>

class QComboBox;
class QLabel;
class QStatusBar;

namespace qv::db {
class Database;
}

namespace qv::programming {

// What the programming and maintenance windows share: the instrument list
// (`Serie` left-aligned in 9, " - ", `Ref` right-aligned in 9) and the status
// bar panels "stat", "prot" and "dhc".
void fillInstrumentList(QComboBox* list, db::Database& mainDb);
// The last item naming ref and serie, or -1.
int findInstrument(const QComboBox* list, const QString& ref, const QString& serie);
QString itemRef(const QString& item);
QString itemSerie(const QString& item);
QHash<QString, QLabel*> addStatusPanels(QStatusBar* bar);

} // namespace qv::programming
