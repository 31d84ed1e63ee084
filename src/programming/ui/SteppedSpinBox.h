#pragma once

#include <QList>
#include <QSpinBox>

namespace qv::programming {

// A spinner that only holds entries of a list: the arrows move one entry, and
// a typed value between two entries goes to the higher one when it is above
// the previous value and to the lower one when below.
class SteppedSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit SteppedSpinBox(QWidget* parent = nullptr);

    void setSteps(const QList<int>& steps);
    const QList<int>& steps() const { return m_steps; }
    void stepBy(int steps) override;

    // The list entry a value becomes, coming from previous.
    static int snap(const QList<int>& steps, int value, int previous);

protected:
    StepEnabled stepEnabled() const override;

private:
    void settle(int value);

    QList<int> m_steps;
    int m_previous = 0;
};

} // namespace qv::programming
