#pragma once

#include "sim/RecordValues.h"

#include <QByteArray>
#include <QString>

// The bytes and lines a simulated instrument serves for its stored records,
// made from the record values by the instruments' own record layouts, and the
// model rules that choose a layout. The simulator keeps these apart from the
// program's decoders on purpose: a misread layout on either side shows up as
// a stored value that differs from the value the simulator was given.
namespace qvsim {

// Native model groups by the first seven characters of the reference: 1
// QV3100C/QV3200C, 2 QV7100R, 3 QV3300C/QV7200R/"KPX720 ", 4 QV7300R; 0 for
// a model that keeps no records the native collection reads.
int nativeGroupOf(const QString& ref);
// Group 3 references ending in "30" keep binary records.
bool isNativeBinaryModel(const QString& ref);

enum class NativeLayout {
    Short,       // group 3: 41 bytes, event code in byte 40
    ShortPadded, // group 4 below firmware "3.02": the 41-byte record sent in 43 bytes
    Long,        // group 4 from "3.02": 53-byte record sent in 55 bytes, event code in byte 54
};
NativeLayout nativeLayoutOf(const QString& ref, const QString& firmware);
// Bytes of one record on the line, checksum included.
int nativeAnswerBytes(NativeLayout layout);
// Bytes per record in the counts of "EI" (41 or 53).
int nativeRecordBytes(NativeLayout layout);

// Samples in a waveform record: the model row's count, or 120 for the models
// whose firmware records 120 points (QV74??R from "2.20", QV20??T above "3.00").
int waveformSamplesOf(const QString& ref, const QString& firmware, int modelSamples);

// ModBus records of the quantity and occurrence areas: 16 registers.
constexpr int kModbusRecordBytes = 32;
constexpr int kConsumptionCode = 72;
constexpr int kLocationCode = 54;

// Words big-endian, dates as day, month, year of the century, hour, minute,
// second in bytes 2 to 7.
QByteArray modbusQuantityBytes(const QuantityRecord& record);
QByteArray modbusConsumptionBytes(const ConsumptionRecord& record);
QByteArray modbusQv3500Bytes(const Qv3500Record& record);
QByteArray modbusWaveformBytes(const WaveformRecord& record);
// A location record (code 54): the place's text from byte 9, ended by "#".
QByteArray modbusLocationBytes(const QDateTime& time, const QByteArray& text);
// A place never written (all 0xFF) and an erased one (date 255/255/255).
QByteArray modbusEmptyRecord(int bytes = kModbusRecordBytes);
QByteArray modbusErasedRecord(int bytes = kModbusRecordBytes);

// A native binary record: words little-endian, checksum last.
QByteArray nativeBinaryBytes(const NativeBinaryRecord& record, NativeLayout layout);

// Native text lines, CR LF included: group 1 phase R with one set of
// harmonics (voltage or current), group 2 phase R with both, group 3 the
// three phases with current harmonics.
QByteArray group1Line(const TextPhase& r, bool voltageHarmonics);
QByteArray group2Line(const TextPhase& r);
QByteArray group3Line(const std::array<TextPhase, 3>& phases);
// The group 2 stop line: recording interval and the stop time.
QByteArray paradaLine(int intervalSeconds, const QDateTime& stop);

} // namespace qvsim
