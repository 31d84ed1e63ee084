#pragma once

#include <QString>
#include <QVariant>

namespace qv::dbfiles {

// The date a text denotes, as a QDateTime, or a null QVariant when the text is
// empty or not a valid date. Day first ("31/12/2024", with or without a time,
// two-digit years in the window 1930-2029) or ISO ("2024-12-31 23:59:59").
QVariant DataOuNulo(const QString& text);

} // namespace qv::dbfiles
