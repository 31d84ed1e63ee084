/*
 * Converts native instrument parameters between their wire text and a ParameterSet, with no I/O.
 * parsePG splits a comma-separated "PG" answer and reads item positions that depend on the model
 * group and on isExtendedMeter, scaling decimals to integers. commandsFor goes the other way,
 * building the strings that write one parameter id for the same group. The scale factors on both
 * sides have to stay paired: set points are read ×100 and written ×10, and bank values are read ×2
 * and written ×5.
 */
#include "programming/NativeParameterCodec.h"

#include <cmath>

namespace qv::programming::native {

namespace {

// Zero-pads on the left to the given width, so padded(7, 3) gives "007"; a number already wider
// than the width is kept whole, not cut.
QByteArray padded(int value, int width) {
    return QByteArray::number(value).rightJustified(width, '0');
}

// A decimal item ("0.92", "12.5") times factor, rounded.
bool decimalItem(const QList<QByteArray>& items, int index, int factor, int* out) {
    // A missing item counts as a failure, so take can ask for trailing items without checking
    // bounds first.
    if (index >= items.size()) {
        return false;
    }
    bool ok = false;
    // A comma decimal separator is accepted: "12,5" with factor 2 reads as 12.5 and stores
    // lround(25.0) = 25.
    const double v = items.at(index).trimmed().replace(',', '.').toDouble(&ok);
    if (!ok) {
        return false;
    }
    *out = static_cast<int>(std::lround(v * factor));
    return true;
}

// Leaves the parameter untouched when the item is absent or not numeric, so it keeps whatever
// value it already had.
void take(const QList<QByteArray>& items, int index, int factor, int id, ParameterSet* out) {
    int v = 0;
    if (decimalItem(items, index, factor, &v)) {
        out->set(id, v);
    }
}

} // namespace

int pgLength(const ModelInfo& m) {
    switch (nativeGroup(m.ref)) {
    case 1:
        return isExtendedMeter(m) ? 212 : 203;
    case 2:
        return 203;
    case 3:
        return 222;
    case 4:
        return 34;
    default:
        return 0;
    }
}

bool parsePG(const ModelInfo& m, const QByteArray& answer, ParameterSet* out, bool* noTemperature) {
    const QList<QByteArray> items = answer.split(',');
    const int group = nativeGroup(m.ref);
    const bool ext = isExtendedMeter(m);
    // Minimum item count per group: 8 for group 4, 48 or 43 for group 1 (extended or not), 45 for
    // group 2, and 48 for group 3 or any other nonzero group.
    const int need = group == 4 ? 8 : group == 1 ? (ext ? 48 : 43) : group == 2 ? 45 : 48;
    if (group == 0 || items.size() < need) {
        return false;
    }
    // Works on a copy that is written back only at the end, so a false return never leaves *out
    // half updated.
    ParameterSet s = *out;
    if (noTemperature) {
        *noTemperature = false;
    }
    switch (group) {
    case 4:
        take(items, 1, 1, kNominal, &s);
        take(items, 2, 1, kCtPrimary, &s);
        take(items, 4, 1, kRecordInterval, &s);
        take(items, 5, 100, kSetPoint, &s);
        break;
    case 1:
        take(items, 1, 1, kNominal, &s);
        take(items, 2, 1, kCtPrimary, &s);
        take(items, 3, 1, 14, &s);
        take(items, 4, 100, kSetPoint, &s);
        take(items, 5, 1, kBankCount, &s);
        // Twelve bank slots: group 1 reads bank values from items 6..17, scaled ×2, and rest times
        // from items 29..40.
        for (int b = 1; b <= 12; ++b) {
            take(items, 5 + b, 2, bankValueId(b), &s);
            take(items, 28 + b, 1, bankRestId(b), &s);
        }
        take(items, 18, 100, 6, &s);
        take(items, 19, 100, 7, &s);
        take(items, 20, 1, 9, &s);
        take(items, 21, 1, 10, &s);
        take(items, 22, 1, 8, &s);
        take(items, 23, 1, ext ? 13 : 11, &s);
        take(items, 24, 100, 41, &s);
        take(items, 25, 1, 42, &s);
        take(items, 26, 1, 43, &s);
        take(items, 28, 1, kSequence, &s);
        take(items, 41, 2, 15, &s);
        if (ext) {
            take(items, 42, 1, kMinimumCurrent, &s);
            s.set(kHarmonic, items.at(43).trimmed() == "1" ? 1 : 2);
            take(items, 44, 1, 12, &s);
            take(items, 45, 1, 11, &s);
            take(items, 46, 1, 47, &s);
        } else if (items.at(42).trimmed() == "XXX.X") {
            s.remove(kTemperature);
            if (noTemperature) {
                *noTemperature = true;
            }
        } else {
            take(items, 43, 2, kTemperature, &s);
        }
        break;
    case 2:
        take(items, 1, 1, kNominal, &s);
        take(items, 3, 1, kCtPrimary, &s);
        take(items, 6, 1, 14, &s);
        take(items, 7, 100, kSetPoint, &s);
        take(items, 8, 1, kBankCount, &s);
        // Group 2 uses the same twelve-bank layout shifted by three: values at items 9..20 and
        // rest times at items 32..43.
        for (int b = 1; b <= 12; ++b) {
            take(items, 8 + b, 2, bankValueId(b), &s);
            take(items, 31 + b, 1, bankRestId(b), &s);
        }
        take(items, 21, 100, 6, &s);
        take(items, 22, 100, 7, &s);
        take(items, 23, 1, 9, &s);
        take(items, 24, 1, 10, &s);
        take(items, 25, 1, 8, &s);
        take(items, 26, 1, 11, &s);
        take(items, 27, 100, 41, &s);
        take(items, 28, 1, 42, &s);
        take(items, 29, 1, 43, &s);
        take(items, 30, 2, 15, &s);
        take(items, 31, 1, kSequence, &s);
        break;
    case 3:
        take(items, 1, 1, kNominal, &s);
        take(items, 3, 1, kCtPrimary, &s);
        take(items, 7, 100, kSetPoint, &s);
        take(items, 21, 100, 6, &s);
        take(items, 22, 100, 7, &s);
        take(items, 23, 1, 9, &s);
        take(items, 24, 1, 10, &s);
        take(items, 25, 1, 8, &s);
        take(items, 26, 1, 11, &s);
        break;
    default:
        return false;
    }
    *out = s;
    return true;
}

bool parseRecordInterval(const QByteArray& answer, int* seconds) {
    bool ok = false;
    const int v = answer.split(',').value(0).trimmed().toInt(&ok);
    if (ok) {
        *seconds = v;
    }
    return ok;
}

QList<QByteArray> commandsFor(int id, const ParameterSet& w, const ModelInfo& m) {
    const int group = nativeGroup(m.ref);
    const bool ext = isExtendedMeter(m);
    const bool g12 = group == 1 || group == 2;
    const bool g123 = group >= 1 && group <= 3;
    const int v = w.value(id);
    const auto one = [](const char* prefix, QByteArray value) {
        return QList<QByteArray>{QByteArray(prefix) + value};
    };
    // Ids 17..40 are bank parameters. Writing any one of them sends every configured bank, up to
    // 12: the rest time when id is at most 28, the bank value otherwise.
    if ((id >= 17 && id <= 28) || (id >= 29 && id <= 40)) {
        if (!g12) {
            return {};
        }
        const bool rest = id <= 28;
        QList<QByteArray> out;
        const int n = std::min(12, w.bankCount());
        for (int b = 1; b <= n; ++b) {
            // A bank value of 25 is sent as 25 × 5 = 125, giving "B01" + "0125"; a rest time of 8
            // on bank 3 gives "T03008".
            out << (rest ? "T" + padded(b, 2) + padded(w.value(bankRestId(b)), 3)
                         : "B" + padded(b, 2) + padded(w.value(bankValueId(b)) * 5, 4));
        }
        return out;
    }
    switch (id) {
    case kNominal:
        return group ? one("P01", QByteArray::number(v)) : QList<QByteArray>{};
    case kCtPrimary:
        if (group == 1 || group == 4) {
            return one("P02", padded(v, 4));
        }
        if (group == 2 || (group == 3 && modelCode(m.ref) == u"QV7200R")) {
            // Group 2, and the one group 3 model code checked here, take the primary as three
            // commands with the R, S and T suffixes, in that order.
            return {"P02R" + padded(v, 4), "P02S" + padded(v, 4), "P02T" + padded(v, 4)};
        }
        return group == 3 ? one("P02R", padded(v, 4)) : QList<QByteArray>{};
    case kSetPoint:
        // The set point is read ×100 and written ×10: 92 (from "0.92") becomes "P04920".
        return group ? one("P04", padded(v * 10, 3)) : QList<QByteArray>{};
    case kRecordInterval:
        return group == 3   ? one("P21", padded(v, 4))
               : group == 4 ? one("P03", padded(v, 4))
                            : QList<QByteArray>{};
    case 6:
    case 7:
        if (!g123) {
            return {};
        }
        // The value 100 would not fit in two digits, so it is sent as "00".
        return one(id == 6 ? "P06" : "P07", padded(v == 100 ? 0 : v, 2));
    case 8:
        return g123 ? one("P10", padded(v, 2)) : QList<QByteArray>{};
    case 9:
        return g123 ? one("P08", padded(v, 2)) : QList<QByteArray>{};
    case 10:
        return g123 ? one("P09", padded(v, 2)) : QList<QByteArray>{};
    case 11:
        // Extended meters send id 11 as P23 and other group 1..3 models send it as P11; on
        // extended meters P11 carries id 13 instead.
        return ext    ? one("P23", padded(v, 2))
               : g123 ? one("P11", padded(v, 2))
                      : QList<QByteArray>{};
    case 12:
        return ext ? one("P22", padded(v, 3)) : QList<QByteArray>{};
    case 13:
        return ext ? one("P11", padded(v, 3)) : QList<QByteArray>{};
    case 14:
        return g12 ? one("P03", padded(v, 3)) : QList<QByteArray>{};
    case 15:
        return g12 ? one("P15", padded(v * 5, 4)) : QList<QByteArray>{};
    case kBankCount:
        return g12 ? one("P05", padded(v, 2)) : QList<QByteArray>{};
    case 41:
        return g12 ? one("P12", padded(v, 2)) : QList<QByteArray>{};
    case 42:
        return g12 ? one("P13", padded(v, 2)) : QList<QByteArray>{};
    case 43:
        return g12 ? one("P14", padded(v, 2)) : QList<QByteArray>{};
    case kTemperature:
        return group == 1 ? one("P18", padded(v * 5, 4)) : QList<QByteArray>{};
    case kMinimumCurrent:
        return group == 1 ? one("P20", padded(v, 2)) : QList<QByteArray>{};
    case 47:
        return ext ? one("P24", padded(v, 2)) : QList<QByteArray>{};
    case kHarmonic:
        // Only the lowest bit of the harmonic value is used here: 1 or 3 send "01", and 2 sends
        // "00".
        return ext ? one("P21", (v & 1) ? QByteArray("01") : QByteArray("00"))
                   : QList<QByteArray>{};
    case kSequence:
        return g12 ? one("P16", padded(v, 2)) : QList<QByteArray>{};
    default:
        return {};
    }
}

} // namespace qv::programming::native
