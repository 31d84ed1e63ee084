#pragma once

#include <QString>

namespace qv {

// The numbered text table: Portuguese ids below 30000, the Spanish text of id n
// at n + 30000. Loaded from "texts/texts.tsv" in the share folder, which a
// translator edits as plain data.

// Text of id + the current language offset; an id missing from the table gives
// "" (and, for a Spanish id missing, the Portuguese text).
QString Texto(int id);

// Language offset: 0 Portuguese, 30000 Spanish.
int languageOffset();
void setLanguageOffset(int offset);

// Loads (or reloads) the table from a file; returns false with a reason when the
// file cannot be read. Texto() loads the shipped table lazily on first use.
bool loadTextTable(const QString& path, QString* error = nullptr);

// Number of ids (Portuguese and Spanish together) currently loaded.
int textTableSize();
// True when the table has the exact id (no language offset added).
bool hasText(int id);
// The exact id's text, without the language offset.
QString rawText(int id);

} // namespace qv
