/*
 * Classifies engine field type codes and gives each fixed-width type the storage size the engine
 * assigns it.
 */
#include "database/engine/FieldTypes.h"

namespace qv::db {

bool isTextType(int type) {
    return type == dbText || type == dbMemo;
}

bool isNumericType(int type) {
    // By enum order this spans byte, integer, long, currency, single and double; boolean and date
    // fall outside.
    return type >= dbByte && type <= dbDouble;
}

int defaultSizeFor(int type) {
    switch (type) {
    case dbBoolean:
    case dbByte:
        return 1;
    case dbInteger:
        return 2;
    case dbLong:
    case dbSingle:
        return 4;
    case dbCurrency:
    case dbDouble:
    case dbDate:
        return 8;
    default:
        return 0;
    }
}

} // namespace qv::db
