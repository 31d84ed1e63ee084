// The stepped spinners of the programming window: typed values between two
// entries and the arrows, with the lists of nominal voltage, CT primary and
// record interval.
#include "programming/ui/SteppedSpinBox.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using qv::programming::SteppedSpinBox;

const QList<int> kVoltage{127, 220, 254};
const QList<int> kCt{5,    10,   15,   20,   25,   30,   40,   50,   60,   75,   80,  100,
                     120,  150,  200,  250,  300,  400,  500,  600,  700,  800,  900, 1000,
                     1200, 1500, 1600, 1800, 2000, 2500, 3000, 3500, 4000, 4500, 5000};
const QList<int> kInterval{1,   2,   3,   4,   5,   10,   15,   20,   30,   45,  60,
                           120, 180, 240, 300, 600, 1200, 1800, 2400, 3000, 3600};

// One typing case: the step list, the value set before typing, the text typed, and the value
// expected once the text is interpreted.
struct Typed {
    const QList<int>* steps;
    int previous;
    const char* text;
    int shown;
};

class SteppedTyping : public ::testing::TestWithParam<Typed> {};

TEST_P(SteppedTyping, TypedValueSettlesOnAnEntry) {
    const Typed& c = GetParam();
    SteppedSpinBox box;
    box.setSteps(*c.steps);
    box.setValue(c.previous);
    ASSERT_EQ(box.value(), c.previous);
    // The text goes into the spin box's own line edit. interpretText then commits it, as finishing
    // an edit would.
    auto* edit = box.findChild<QLineEdit*>();
    edit->setText(QString::fromLatin1(c.text));
    box.interpretText();
    EXPECT_EQ(box.value(), c.shown);
}

// An off-list value settles on the neighbouring entry in the direction it moved from the previous
// value. From 1200, typing 1300 lands on 1500; from 1500, the same 1300 lands on 1200. Values past
// either end clamp, so 3 typed over 5000 gives 5.
INSTANTIATE_TEST_SUITE_P(
    Lists, SteppedTyping,
    ::testing::Values(Typed{&kCt, 1200, "1300", 1500}, Typed{&kCt, 1500, "1300", 1200},
                      Typed{&kCt, 5, "7", 10}, Typed{&kCt, 5000, "3", 5},
                      Typed{&kCt, 5, "4999", 5000}, Typed{&kCt, 5, "1600", 1600},
                      Typed{&kVoltage, 127, "200", 220}, Typed{&kVoltage, 254, "230", 220},
                      Typed{&kVoltage, 220, "12", 127}, Typed{&kInterval, 60, "90", 120},
                      Typed{&kInterval, 3600, "3500", 3000}));

// stepBy moves by list positions, not by units. From 1200 (position 24), +3 reaches position 27,
// which is 1800. Steps past either end stop at 5000 or 5.
TEST(SteppedSpinBox, ArrowsMoveOneEntryAndStopAtTheEnds) {
    SteppedSpinBox box;
    box.setSteps(kCt);
    box.setValue(1500);
    box.stepBy(-1);
    EXPECT_EQ(box.value(), 1200);
    box.stepBy(3);
    EXPECT_EQ(box.value(), 1800);
    box.setValue(4500);
    box.stepBy(5);
    EXPECT_EQ(box.value(), 5000);
    box.setValue(10);
    box.stepBy(-4);
    EXPECT_EQ(box.value(), 5);

    SteppedSpinBox voltage;
    voltage.setSteps(kVoltage);
    // A box given only its list steps up once to 220, the second entry.
    voltage.stepBy(1);
    EXPECT_EQ(voltage.value(), 220);
}

// A new list (a portable instrument's) without the value settles it on the
// entry below.
TEST(SteppedSpinBox, NewListKeepsTheValueOnIt) {
    SteppedSpinBox box;
    box.setSteps(kCt);
    box.setValue(5000);
    // 5000 is not in the new list, so the value drops to 3000. 3000 is the largest entry below
    // 5000.
    box.setSteps({20, 200, 300, 600, 1000, 1500, 2000, 3000, 6000});
    EXPECT_EQ(box.maximum(), 6000);
    EXPECT_EQ(box.value(), 3000);
}

} // namespace
