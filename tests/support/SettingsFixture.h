#pragma once

#include "core/Settings.h"
#include "core/Texts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace qvtest {

// Points the settings store at an empty file of a fresh temporary folder for the
// length of one test, and starts in Portuguese.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qv::setSettingsFile(m_dir.file(QStringLiteral("settings.ini")));
        qv::setLanguageOffset(0);
    }
    void TearDown() override {
        qv::setSettingsFile(QString());
        qv::setLanguageOffset(0);
    }
    QString file(const QString& name) const { return m_dir.file(name); }

private:
    TempDir m_dir;
};

} // namespace qvtest
