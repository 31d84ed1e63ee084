#pragma once

#include <QString>
#include <QtGlobal>

namespace qv {

// The per-user settings store of application "QVPROG": text values addressed by
// section and key. Section and key names are used exactly as given (accents and
// blanks included). Numbers are stored as plain decimal text, flags as "1"/"0".
//
// By default the store is the platform's native QSettings store. A process can
// point it at an INI file instead (tests, scripted runs): setSettingsFile(), or
// the environment variable QV_SETTINGS_FILE when no file was set in code.

// Value of (section, key), or `defaultValue` when the key is missing.
QString readSetting(const QString& section, const QString& key, const QString& defaultValue);
// Same, with the default the program uses for that key (see SettingKeys.h); keys
// without a fixed default read as "".
QString readSetting(const QString& section, const QString& key);
// Writes the value and flushes the store to disk at once.
void writeSetting(const QString& section, const QString& key, const QString& value);
void removeSetting(const QString& section, const QString& key);
bool hasSetting(const QString& section, const QString& key);
// Makes the settings file readable and writable by its owner only, once it
// holds a secret another local user must not read. False when it could not.
bool keepSettingsPrivate();

// Typed reads on top of readSetting(). Integer keys are read tolerantly: any
// text that is not a number reads as 0.
int readSettingInt(const QString& section, const QString& key, const QString& defaultValue);
qint32 readSettingLong(const QString& section, const QString& key, const QString& defaultValue);
float readSettingSingle(const QString& section, const QString& key, const QString& defaultValue);
// True only when the stored text is exactly "1".
bool readSettingFlag(const QString& section, const QString& key, const QString& defaultValue);

void writeSettingFlag(const QString& section, const QString& key, bool on);
void writeSettingNumber(const QString& section, const QString& key, qint64 value);
void writeSettingSingle(const QString& section, const QString& key, float value);

// The tolerant conversions themselves. A number may carry blanks around it, a
// sign and a decimal part ("." or ","), which is rounded half to even; a text
// that is not a number, or a number outside the type's range, gives 0.
int toInt16Tolerant(const QString& text);
qint32 toInt32Tolerant(const QString& text);
// Single-precision value of a decimal text ("." or "," as separator); 0 when the
// text is not a number.
float toSingleTolerant(const QString& text);
// Plain decimal text of a single-precision value ("0.95", "12", "-3.5").
QString singleText(float value);

// Points the store at an INI-format file for the rest of the process ("" goes
// back to the native store, or QV_SETTINGS_FILE when that is set).
void setSettingsFile(const QString& iniPath);
// The INI file in use, or "" for the native store.
QString settingsFile();

} // namespace qv
