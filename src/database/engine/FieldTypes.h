#pragma once

#include <QString>

namespace qv::db {

// Engine field type codes (stored in the catalogue, read by the schema tools).
enum FieldType : int {
    dbBoolean = 1,
    dbByte = 2,
    dbInteger = 3,
    dbLong = 4,
    dbCurrency = 5,
    dbSingle = 6,
    dbDouble = 7,
    dbDate = 8,
    dbText = 10,
    dbLongBinary = 11,
    dbMemo = 12,
};

// Field attribute bits.
inline constexpr int dbVariableField = 2;
inline constexpr int dbAutoIncrField = 16;
inline constexpr int dbUpdatableField = 32;

// Relation attribute bits.
inline constexpr int dbRelationUnique = 1;
inline constexpr int dbRelationDontEnforce = 2;
inline constexpr int dbRelationInherited = 4;
inline constexpr int dbRelationUpdateCascade = 256;
inline constexpr int dbRelationDeleteCascade = 4096;
inline constexpr int dbRelationLeft = 16777216;
inline constexpr int dbRelationRight = 33554432;

// Table attribute bit of the catalogue tables.
inline constexpr int dbSystemObject = -2147483646;

bool isTextType(int type);    // text or memo
bool isNumericType(int type); // byte .. double
// Size the engine gives a field of that type (text: 0 means "as declared").
int defaultSizeFor(int type);

} // namespace qv::db
