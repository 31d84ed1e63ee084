#pragma once

#include "collection/CollectedRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// Stored records of ModBus instruments: the 32-byte records of the electrical
// quantity and occurrence areas (with the consumption records, code 72), and
// the waveform records of the harmonic-content area. Decoders give the row
// values the collection stores; encoders give the record bytes exactly as the
// instrument serves them to function 4, for the tests' hand-made records (the
// simulator has encoders of its own).
namespace qv::collection {

enum class ModbusArea { Grand, Ocorre, CH };

// Bytes of one record of the quantity and occurrence areas.
constexpr int kModbusRecordBytes = 32;
constexpr int kModbusRecordRegisters = 16;
// Code of the consumption records (stored in `med_consumos`).
constexpr int kConsumptionCode = 72;
// Code of the records that carry the measurement location.
constexpr int kLocationCode = 54;

// What the parameter reading found, needed to scale the records.
struct ModbusRecordContext {
    QString ref;      // model reference
    QString firmware; // four characters, compared as text
    bool portable = false;
    int nominalCode = 0;        // registers 1-2, first word
    int probeWord = 0;          // registers 1-2, second word
    int voltageRatio = 1;       // register 17
    int perRecordSettings = 0;  // register 44 (portable instruments)
    bool fixed500Probe = false; // registers 2143-2144
    bool rawCurrents = false;   // test mode with register 2144 reading 1
    // Multipliers of the model's probe table, by probe code.
    QList<double> probeTable;
};

// True when registers 2143-2144 identify the fixed 500 A probe.
bool isFixed500Probe(int firstWord, int secondWord);

// Models whose currents are relative to the probe range.
bool isProbeRelative(const QString& ref, const QString& firmware);
// Probe range of the parameter reading: 500 A for the fixed probe, else the
// probe word through the probe table (a word beyond the table is the range).
double probeRange(const ModbusRecordContext& context);
// A QV7600R that takes its probe range from each record.
bool takesProbeFromRecord(const ModbusRecordContext& context);
// Samples in a harmonic-content record for the model's `CH_T_R`.
int harmonicSampleCount(const QString& ref, const QString& firmware, int chTR);

// Power factor of a record word: 1024 to 64512 give 1, otherwise the signed
// word / 1024 cut to three decimals.
float modbusPowerFactor(quint16 word);

// Raw fields of a 32-byte record of the quantity or occurrence area.
struct ModbusRaw {
    quint8 code = 1;
    std::array<quint8, 6> date{};  // day, month, year % 100, hour, minute, second
    quint8 freq4 = 240;            // frequency x 4
    std::array<quint16, 3> volt{}; // 1/64 V
    std::array<quint16, 3> curr{};
    std::array<quint16, 3> pf{};
    quint8 probe = 0;
    quint8 modo = 1;
    quint8 nominal = 0;
    char ligacao = 'Y';
    quint16 tp = 1;
};

// Raw fields of a consumption record (code 72).
struct ConsumptionRaw {
    std::array<quint8, 6> date{};
    quint16 fpt = 0;
    quint32 at = 0, reat = 0, atp = 0, reatp = 0;
    quint8 tc = 0;
    quint8 modo = 1;
    quint8 nominal = 0;
    char ligacao = 'Y';
    quint16 tp = 1;
};

// Raw fields of a QV3500C measurement record.
struct Qv3500Raw {
    quint8 code = 1;
    std::array<quint8, 6> date{};
    quint8 freq4 = 240;
    quint16 vr = 0, cr = 0, fpr = 0, vs = 0, vt = 0;
    quint32 cs = 0, ct = 0;
    quint8 modo = 1;
    quint8 nominal = 0;
    char ligacao = 'Y';
    quint16 tp = 1;
};

// One waveform record of the harmonic-content area.
struct HarmonicRaw {
    quint8 code = 1;
    std::array<quint8, 6> date{};
    char phase = 'R'; // "R", "S", "T" voltage, "r", "s", "t" current
    QList<quint16> samples;
};

// Record bytes as served; words big-endian.
QByteArray encodeModbusRecord(const ModbusRaw& raw);
QByteArray encodeConsumption(const ConsumptionRaw& raw);
QByteArray encodeQv3500Record(const Qv3500Raw& raw);
QByteArray encodeHarmonic(const HarmonicRaw& raw);
// A location record (code 54): the text from byte 9, ended by "#".
QByteArray encodeLocation(const std::array<quint8, 6>& date, const QByteArray& text);
// A record never written (all 0xFF) and an erased one (date 255/255/255).
QByteArray emptyModbusRecord(int bytes = kModbusRecordBytes);
QByteArray erasedModbusRecord(int bytes = kModbusRecordBytes);

// Row values of a record of the quantity or occurrence area (a consumption
// record in the quantity area included); a blank record gives Kind::Empty or
// Kind::Erased.
CollectedRecord decodeModbusRecord(const QByteArray& record, ModbusArea area,
                                   const ModbusRecordContext& context);

// The `CH` fields of one waveform record: total distortion and the odd orders
// 1 to 49 of its phase, voltage or current by the letter's case. `samples` is
// the record's sample count; a letter other than R, S, T leaves no fields.
// With `diagnosticFile` set, records with a distortion above 10 % are logged
// there (test mode).
CollectedRecord decodeHarmonicRecord(const QByteArray& record, int samples,
                                     const QString& diagnosticFile = {});

} // namespace qv::collection
