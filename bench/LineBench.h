#pragma once

#include <QtGlobal>

// What the line benchmarks share: the line they are measured against (19200
// baud, ten bits a byte) and the number of records to collect.
namespace qvbench {

inline constexpr int kSpeedCode = 4; // 19200 baud
inline constexpr double kBaud = 19200;
inline constexpr double kBitsPerByte = 10; // start, 8 data, stop

// Seconds the line needs for `bytes` bytes.
inline double byteSeconds(double bytes) {
    return bytes * kBitsPerByte / kBaud;
}

// QV_BENCH_RECORDS, or `fallback`.
inline int benchRecords(int fallback) {
    const int n = qEnvironmentVariableIntValue("QV_BENCH_RECORDS");
    return n > 0 ? n : fallback;
}

} // namespace qvbench
