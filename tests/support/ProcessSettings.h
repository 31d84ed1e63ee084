#pragma once

namespace qvtest {

// Points the settings store of this test process at a file of its own, so
// that test processes run side by side by CTest never see each other's
// settings (the shared test location of QSettings is one file for all).
// Child programs started by a test inherit the same file.
void useProcessSettingsFile();

} // namespace qvtest
