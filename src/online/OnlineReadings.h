#pragma once

#include "online/Waveforms.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>

namespace qv::online {

// What the online window keeps in a readings file (".LON"): the texts of every
// tab, the waveform samples, the harmonic tables, the logs and the output
// states, with the instrument they were read from.
struct OnlineReadings {
    QString serie;
    QString ref;
    QString dataCol; // "dd/mm/yyyy hh:mm:ss", the time of saving
    // Captions of the value labels by key ("CpME_R-1", "CpME_TOT-4", ...).
    QMap<QString, QString> labels;
    bool ckX = false;
    QString alarmTag;
    std::array<QString, 16> bankTags;
    std::array<QList<double>, 6> charts;
    std::array<Waveforms::Table, 6> tables{};
    QString peakLimit, offPeakLimit, integration; // EdBox(1..3)
    std::array<QString, 5> leitura;               // cpLeitura(0..4)
    QString occurrenceData;
    QStringList codes;
    QString bankData;
    int bankCount = 0;
    QList<qint64> switchings;
    QList<qint64> hours;

    // The keys of the value labels the window has, in the order they are
    // written: phase R 0 ... 18, phases S and T 0, 1, 2, 4, 5, 6, the totals
    // 0, 4, 5, 6.
    static QStringList labelKeys();
};

// Writes the file whole, in the key order the Windows program used
// (Windows-1252, CRLF) and atomically: nothing of an earlier, longer file
// survives to be read back with the new one.
bool saveReadings(const QString& path, const OnlineReadings& readings, QString* error = nullptr);
// Reads a file written by this program or the Windows one. A missing key
// reads as empty text or 0. False when the file cannot be read.
bool loadReadings(const QString& path, OnlineReadings* readings, QString* error = nullptr);

// The name a save writes: ".LON" appended unless the name already ends so
// (in any case).
QString readingsSaveName(const QString& chosen);
// The name a load opens: ".lon" appended to a name without "."; empty when
// the name does not end with ".LON" (in any case), which is refused. An
// existing file whose name differs only in case is found.
QString readingsLoadName(const QString& chosen);

// Number texts as the file holds them: the system's decimal separator on
// writing; either separator on reading; not numeric reads as 0.
QString readingNumber(double value, QChar decimal);
double readingValue(const QString& text);

} // namespace qv::online
