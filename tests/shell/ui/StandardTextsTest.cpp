// Qt's own button texts follow the program's language.

#include "shell/ui/GuiMessages.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

TEST(StandardTexts, ButtonsFollowTheProgramLanguage) {
    struct Case {
        int offset;
        const char* yes;
        const char* no;
    };
    // Offset 0 must turn Qt's "&Yes" and "&No" into "&Sim" and "&Não", and offset 30000 into "&Sí"
    // and "&No".
    const Case cases[] = {
        {0, "&Sim", "&Não"},
        {30000, "&Sí", "&No"},
    };
    for (const Case& c : cases) {
        // The translator lives for one pass only. It is destroyed before the next offset is
        // installed, so each pass checks one language alone. The check after the loop relies on
        // that destruction to uninstall it.
        const auto translator = qv::installStandardTexts(c.offset);
        ASSERT_TRUE(translator) << "Qt's translations are installed with the program's packages";
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString::fromUtf8(c.yes))
            << c.offset;
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), QString::fromUtf8(c.no))
            << c.offset;
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"))
        << "a translator removed with its owner leaves Qt's own texts";
}

} // namespace
