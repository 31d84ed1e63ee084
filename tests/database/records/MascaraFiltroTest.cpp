/*
 * Drives real line edits through MascaraFiltro with Qt test key events, checking that typing,
 * pasting, deleting and leaving an input all go through the clsMascara rules attached to it. The
 * fixture attaches the date edit as mask 0 and the number edit as mask 1, then shows and activates
 * the window so focus changes take effect.
 */
#include "database/records/ui/MascaraFiltro.h"
#include "database/records/clsMascara.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Two masked inputs in a window: a date and a number with a decimal.
class MascaraFiltroTest : public ::testing::Test {
protected:
    QWidget window;
    QLineEdit* date = nullptr;
    QLineEdit* number = nullptr;
    qv::records::clsMascara mascara;
    qv::records::MascaraFiltro* filtro = nullptr;

    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        date = new QLineEdit(&window);
        number = new QLineEdit(&window);
        date->setMaxLength(10);
        layout->addWidget(date);
        layout->addWidget(number);
        // Field types 10 and 7 are the values MascaraTest names kText and kDouble.
        mascara.Mascara(0, QStringLiteral("99/99/9999"), 10);
        mascara.Mascara(1, QStringLiteral("999,9"), 7);
        filtro = new qv::records::MascaraFiltro(mascara, &window);
        filtro->attach(date, 0);
        filtro->attach(number, 1);
        // Focus changes, and the handling of leaving an input, only happen in a shown, active
        // window.
        window.show();
        QApplication::setActiveWindow(&window);
        date->setFocus();
    }
};

TEST_F(MascaraFiltroTest, TypingPastingAndDeletingGoThroughTheMask) {
    // The x is dropped and both slashes come from the mask.
    QTest::keyClicks(date, QStringLiteral("3112x2024"));
    EXPECT_EQ(date->text(), QStringLiteral("31/12/2024"));
    date->setCursorPosition(0);
    QTest::keyClick(date, Qt::Key_Delete);
    // Deleting the first digit pulls the rest left over the fixed slashes: 31122024 loses its 3,
    // and 1122024 is laid out as 11/22/024.
    EXPECT_EQ(date->text(), QStringLiteral("11/22/024"));
    date->selectAll();
    // Pasted text goes through the mask too: the letter and the dash drop and the slashes are
    // placed.
    QGuiApplication::clipboard()->setText(QStringLiteral("01a01-1999"));
    QTest::keyClick(date, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(date->text(), QStringLiteral("01/01/1999"));
    QTest::keyClick(date, Qt::Key_Backspace);
    EXPECT_EQ(date->text(), QStringLiteral("01/01/199"));
}

TEST_F(MascaraFiltroTest, DecimalsAndLeaveRule) {
    number->setFocus();
    // The full stop counts as the decimal comma, so the comma typed after 5 is a second one and is
    // refused.
    QTest::keyClicks(number, QStringLiteral("12.5,"));
    EXPECT_EQ(number->text(), QStringLiteral("12,5"));
    number->clear();
    date->setFocus(); // leaving an empty number gives 0
    EXPECT_EQ(number->text(), QStringLiteral("0"));
    // Entering selects the whole text, so typing replaces it.
    number->setFocus();
    EXPECT_EQ(number->selectedText(), QStringLiteral("0"));
    QTest::keyClicks(number, QStringLiteral("7"));
    EXPECT_EQ(number->text(), QStringLiteral("7"));
    // Up moves to the previous input.
    QTest::keyClick(number, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), date);
}

} // namespace
