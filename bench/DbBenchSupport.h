#pragma once

#include <QString>

// Schema text of the shipped instrument database ("MOV.DEF"), and the same
// with one more field in `Medidas`.
QString movSchemaText();
QString movSchemaWithExtraField();
// Writes `text` to `path`; false on failure.
bool writeText(const QString& path, const QString& text);
