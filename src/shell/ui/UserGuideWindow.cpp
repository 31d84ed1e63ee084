#include "shell/ui/UserGuideWindow.h"

#include "core/Texts.h"

#include <QFileInfo>
#include <QUrl>

namespace qv {

UserGuideWindow::UserGuideWindow(const QString& guidePath, QWidget* parent) : QTextBrowser(parent) {
    QString title = Texto(9955);
    title.remove(u'&');
    setWindowTitle(title);
    setOpenExternalLinks(true);
    // Pictures are named relative to the guide's own folder.
    setSearchPaths({QFileInfo(guidePath).absolutePath()});
    setSource(QUrl::fromLocalFile(QFileInfo(guidePath).absoluteFilePath()),
              QTextDocument::MarkdownResource);
    resize(720, 520);
}

} // namespace qv
