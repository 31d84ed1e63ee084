#pragma once

#include <QStringList>

namespace qv::programming {

// The bank sequence patterns for n banks (2..16), without the leading
// "Usuário" item: list index i (1-based) is pattern i - 1. Digit k of a pattern
// is the multiple of bank 1's value that bank k receives.
QStringList sequencePatterns(int bankCount);

// Bank values of banks 1..n for a sequence list index (> 0) and bank 1's
// value; empty for "Usuário" (0) or an index beyond the list.
QList<int> sequenceValues(int bankCount, int sequenceIndex, int bank1Value);

} // namespace qv::programming
