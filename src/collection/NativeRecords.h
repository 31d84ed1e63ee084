#pragma once

#include "collection/CollectedRecord.h"

#include <QByteArray>
#include <QDateTime>

#include <array>
#include <optional>

// Stored records of native-protocol instruments: binary records with a
// checksum (groups 3 and 4) and comma-separated text lines (groups 1 to 3).
// Decoders give the row values the collection stores; encoders give the bytes
// or the line exactly as an instrument sends them, for the tests' hand-made
// records (the simulator has encoders of its own).
namespace qv::collection {

// Native model groups by the first seven characters of the reference; 0 for a
// model that stores nothing the native collection reads.
int nativeGroup(const QString& ref);
// Group 3 models whose references end in "30" send binary records.
bool isNativeBinaryModel(const QString& ref);

// The three shapes of binary records on the line.
enum class NativeBinaryLayout {
    Short,       // group 3: 41 bytes, event code in byte 40
    ShortPadded, // group 4 below firmware "3.02": 43 bytes, event code in byte 40
    Long,        // group 4 from "3.02": 55 bytes, voltage harmonics and frequency,
                 // event code in byte 54
};
// Bytes of one record as the instrument sends it (checksum included).
int nativeAnswerLength(NativeBinaryLayout layout);
// Record length used to count the records to expect (41 or 53).
int nativeRecordLength(NativeBinaryLayout layout);
// Layout of a group 3 or group 4 model at its firmware version.
NativeBinaryLayout nativeLayout(const QString& ref, const QString& firmware);

// A binary record's fields as the instrument holds them (all raw).
struct NativeBinaryRaw {
    std::array<quint8, 6> date{}; // day, month, year % 100, hour, minute, second
    quint8 code = 1;
    std::array<quint16, 3> pf{};   // power-factor words of R, S, T
    std::array<quint16, 3> volt{}; // 1/64 V
    std::array<quint16, 3> curr{}; // 1/8 A
    // Current and voltage harmonic content of R, S, T: total, 3rd, 5th, 7th in 1/2 %.
    std::array<std::array<quint8, 4>, 3> harmC{};
    std::array<std::array<quint8, 4>, 3> harmV{};
    quint16 freq = 0; // 1/64 Hz
};

// Power factor of a binary record's word: negative below 8000h, a magnitude
// above 1019 gives 1.0; not yet truncated.
double nativePowerFactor(quint16 word);

// The record's bytes: fields little-endian, checksum last.
QByteArray encodeNativeBinary(const NativeBinaryRaw& raw, NativeBinaryLayout layout);

enum class NativeFrameCheck { Ok, Short, BadChecksum };
NativeFrameCheck checkNativeBinary(const QByteArray& bytes, NativeBinaryLayout layout);

// The raw fields of a record that passed checkNativeBinary.
NativeBinaryRaw parseNativeBinary(const QByteArray& bytes, NativeBinaryLayout layout);

// Row values of a record that passed checkNativeBinary: `Medidas` with power
// factors cut to 3 decimals and the rest to 2, `TN` 0, `Ligacao` a blank,
// `Modo` 1; `CH` with the harmonic contents. Group 4 records in the short
// layout give only the row keys and the harmonic contents.
CollectedRecord decodeNativeBinary(const QByteArray& bytes, NativeBinaryLayout layout);

// Text records.

// One phase of a text record.
struct NativeTextPhase {
    double pf = 0;
    double volt = 0;
    double curr = 0;
    std::array<double, 4> harmC{}; // total, 3rd, 5th, 7th (%)
    std::array<double, 4> harmV{};
};

// Decoding settings of group 1 (from "P21?" and "P22?").
struct NativeTextSettings {
    int harmonicMode = 0; // non-zero: the harmonic fields are voltage harmonics
    double voltageRatio = 1;
};

// Lines as the instrument sends them, CR LF included. Group 1 carries phase R
// and one set of harmonics (voltage or current, by the harmonic mode); group 2
// phase R with both; group 3 the three phases with current harmonics. Group 2
// lines end with a comma.
QByteArray encodeGroup1Line(const NativeTextPhase& r, bool voltageHarmonics);
QByteArray encodeGroup2Line(const NativeTextPhase& r);
QByteArray encodeGroup3Line(const std::array<NativeTextPhase, 3>& phases);
// The "PARADA" line of group 2: recording interval and the stop time.
QByteArray encodeParadaLine(int intervalSeconds, const QDateTime& stop);

// Row values of one text line (no date or code: the dump gives them); nullopt
// when the line has too few fields for its group.
std::optional<CollectedRecord> decodeNativeTextLine(int group, const QByteArray& line,
                                                    const NativeTextSettings& settings = {});

// A group 2 "PARADA" line: nullopt when the line is not one or is too short.
struct Parada {
    int intervalSeconds = 600;
    QDateTime stop; // invalid when the fields do not form a date
};
std::optional<Parada> parseParada(const QByteArray& line);

// Time of the first text record of groups 1 and 3: the computer's time plus
// 600 s, cut down to whole ten minutes, less 600 s.
QDateTime firstTextRecordTime(const QDateTime& now);

} // namespace qv::collection
