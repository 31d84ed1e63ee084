/*
 * Builds a frameless, always-on-top splash window. It shows a boxed frame with the product name in
 * large bold type, the version line and the company name, all centred, and fixes the window to its
 * size hint. showCentred places it in the middle of the primary screen's available area, then
 * shows and paints it at once and processes pending events, so it is visible before control
 * returns to the caller.
 */
#include "shell/ui/frmSplash.h"

#include "core/ProgramInfo.h"
#include "core/Texts.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace qv {

frmSplash::frmSplash(const QString& companyName, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmSplash"));
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(2);
    auto* title = new QLabel(productName(), frame);
    QFont f = title->font();
    // Triples the default point size, for example 9 pt becomes 27 pt.
    f.setPointSize(f.pointSize() * 3);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    // Each label is padded with a space on both sides.
    auto* version = new QLabel(QStringLiteral(" ") + Texto(6235) + QStringLiteral(" ") +
                                   versionText() + QStringLiteral(" "),
                               frame);
    version->setObjectName(QStringLiteral("lbVersao"));
    version->setAlignment(Qt::AlignCenter);
    auto* company = new QLabel(QStringLiteral(" ") + companyName + QStringLiteral(" "), frame);
    company->setObjectName(QStringLiteral("lbEmpresa"));
    company->setAlignment(Qt::AlignCenter);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(40, 30, 40, 30);
    inner->addWidget(title);
    inner->addWidget(version);
    inner->addWidget(company);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    // Fixed to the layout's size hint, so the window cannot be resized.
    setFixedSize(sizeHint());
}

void frmSplash::showCentred() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // Moves the window so its centre sits on the centre of the available area.
        move(avail.center() - rect().center());
    }
    show();
    // repaint draws immediately instead of waiting for the event loop.
    repaint();
    QApplication::processEvents();
}

} // namespace qv
