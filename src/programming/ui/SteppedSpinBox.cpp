#include "programming/ui/SteppedSpinBox.h"

#include <algorithm>

namespace qv::programming {

SteppedSpinBox::SteppedSpinBox(QWidget* parent) : QSpinBox(parent) {
    // Typing settles on an entry once, when the box is left or validated.
    setKeyboardTracking(false);
    // A number below the first entry becomes the first, above the last the last.
    setCorrectionMode(CorrectToNearestValue);
    connect(this, &QSpinBox::valueChanged, this, &SteppedSpinBox::settle);
}

int SteppedSpinBox::snap(const QList<int>& steps, int value, int previous) {
    if (steps.isEmpty() || value <= steps.first()) {
        return steps.isEmpty() ? value : steps.first();
    }
    if (value >= steps.last()) {
        return steps.last();
    }
    const auto above = std::lower_bound(steps.cbegin(), steps.cend(), value);
    if (*above == value) {
        return value;
    }
    return value > previous ? *above : *(above - 1);
}

void SteppedSpinBox::setSteps(const QList<int>& steps) {
    m_steps = steps;
    if (m_steps.isEmpty()) {
        return;
    }
    const QSignalBlocker block(this);
    setRange(m_steps.first(), m_steps.last());
    setValue(snap(m_steps, value(), m_previous));
    m_previous = value();
}

void SteppedSpinBox::settle(int v) {
    const int entry = snap(m_steps, v, m_previous);
    m_previous = entry;
    if (entry != v) {
        setValue(entry);
    }
}

void SteppedSpinBox::stepBy(int steps) {
    if (m_steps.isEmpty()) {
        QSpinBox::stepBy(steps);
        return;
    }
    const int v = value();
    const qsizetype at = std::lower_bound(m_steps.cbegin(), m_steps.cend(), v) - m_steps.cbegin();
    // From a value off the list the first step lands on the neighbouring entry.
    const bool onList = at < m_steps.size() && m_steps.at(at) == v;
    const qsizetype from = onList || steps < 0 ? at : at - 1;
    const qsizetype to = std::clamp<qsizetype>(from + steps, 0, m_steps.size() - 1);
    setValue(m_steps.at(to));
}

QAbstractSpinBox::StepEnabled SteppedSpinBox::stepEnabled() const {
    StepEnabled e = StepNone;
    if (m_steps.isEmpty() || value() > m_steps.first()) {
        e |= StepDownEnabled;
    }
    if (m_steps.isEmpty() || value() < m_steps.last()) {
        e |= StepUpEnabled;
    }
    return e;
}

} // namespace qv::programming
