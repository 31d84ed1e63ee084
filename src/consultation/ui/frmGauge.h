#pragma once

#include <QDialog>
#include <QPointer>

class QProgressBar;
class QPushButton;

namespace qv::consultation {

// The progress window of the long grid commands: a gauge and a cancel button
// that only sets `vgQuerCancelar`, which the running command reads between
// rows. Shown without blocking, owned by the main window while it is shown.
class frmGauge : public QDialog {
    Q_OBJECT

public:
    // `titulo`: the `vgTitulo` of the window it works for.
    explicit frmGauge(QWidget* vgFrmOrigem, const QString& titulo, QWidget* owner = nullptr);

    // Caption "Em progresso..." and the title, gauge at 0, shown.
    void start();
    // Percent filled (0..100); a negative value shows a busy gauge.
    void setPercent(int percent);
    bool vgQuerCancelar() const { return m_querCancelar; }
    QWidget* vgFrmOrigem() const { return m_origem; }
    QProgressBar* panGauge() const { return m_gauge; }
    QPushButton* BotCancela() const { return m_cancel; }

private:
    QPointer<QWidget> m_origem;
    QString m_titulo;
    QProgressBar* m_gauge = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_querCancelar = false;
};

} // namespace qv::consultation
