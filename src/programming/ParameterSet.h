#pragma once

#include "programming/ParameterMap.h"

#include <QMap>
#include <QSet>
#include <QString>

namespace qv::programming {

// One instrument's parameter values as the programming window holds them: the
// value of every parameter known (spinner values, times as hhmm, list
// positions) with the firmware version and the clock text they came with.
class ParameterSet {
public:
    QString version;
    QString clock;    // the instrument clock label
    QString dataProg; // when it was stored, "dd/MM/yyyy hh:mm:ss"

    bool has(int id) const { return m_values.contains(id); }
    int value(int id, int fallback = 0) const { return m_values.value(id, fallback); }
    void set(int id, int value) { m_values.insert(id, value); }
    void remove(int id) { m_values.remove(id); }
    const QMap<int, int>& values() const { return m_values; }
    bool isEmpty() const { return m_values.isEmpty(); }

    int modeIndex() const { return value(kMode, 0); }
    int measureMode() const { return value(kMeasureMode, 0); }
    int bankCount() const { return value(kBankCount, 2); }

    // The text kept in `Equip.Programa`: key=value pairs joined by "|".
    QString toPrograma() const;
    static ParameterSet fromPrograma(const QString& text);

    // Parameters of `wanted` that exist for the model and differ from this
    // set (the instrument's), in write order.
    // also: parameters that count as changed even when their value is the same.
    QList<int> changesTo(const ParameterSet& wanted, const ModelInfo& model,
                         const QSet<int>& also = {}) const;

    bool operator==(const ParameterSet& o) const { return m_values == o.m_values; }

private:
    QMap<int, int> m_values;
};

} // namespace qv::programming
