#pragma once

#include <QTextBrowser>

namespace qv {

// "&Manual do Usuário": the user guide shipped with the program, a Markdown
// file shown with its pictures inside the main window. Links to the web open
// in the desktop's browser.
class UserGuideWindow : public QTextBrowser {
    Q_OBJECT
public:
    explicit UserGuideWindow(const QString& guidePath, QWidget* parent = nullptr);
};

} // namespace qv
