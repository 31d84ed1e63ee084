#pragma once

#include <QWidget>

class QLabel;

namespace qv {

// The splash window: version and company, centred, fixed.
class frmSplash : public QWidget {
    Q_OBJECT

public:
    explicit frmSplash(const QString& companyName, QWidget* parent = nullptr);
    // Shows it centred on the primary screen and paints it at once.
    void showCentred();
};

} // namespace qv
