/*
 * Builds the main frame: a multi-document area in the centre, a menu bar and one toolbar. Every
 * menu, entry, separator and button is registered by object name in m_actions, so later code finds
 * it by name. Record commands from a menu or the toolbar go to the active InnerWindow, and other
 * named entries go to handlers set through setCommandHandler. applyStateRule feeds the active
 * window's state through toolbarStateRule and turns the result into enabled flags for each menu
 * entry and its paired button. The constructor only builds; loadWindow then applies the text ids,
 * restores the saved placement and toolbar position and runs the state rule once, and the
 * placement is saved again on close, in twips.
 */
#include "shell/ui/Principal.h"

#include "SourceDataDir.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/ProgramInfo.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "shell/ui/UserGuideWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace qv {

namespace {
// Window placement is kept in twips, 15 to the pixel.
constexpr int kTwipsPerPixel = 15;
// Smallest frame: 8800 x 5520 twips.
constexpr int kMinWidthPx = 8800 / kTwipsPerPixel;
// With integer division the smallest frame comes out at 586 x 368 pixels (8800 / 15 and 5520 /
// 15).
constexpr int kMinHeightPx = 5520 / kTwipsPerPixel;
// Both design values lie above that minimum, so the resize in the constructor is never clamped.
constexpr int kDesignWidthPx = 1000;
constexpr int kDesignHeightPx = 680;
// Toolbar alignment codes kept in `BarraPos`.
constexpr int kAlignTop = 1;
// In loadWindow any stored value other than 2 puts the toolbar at the top, and savePlacement
// writes only 1 or 2.
constexpr int kAlignBottom = 2;
// Status text of an entry whose subsystem is not built yet.
constexpr int kNotAvailableText = 9957;

// Appended after the company name in the frame caption by setCaption.
const QChar kNbsp(0x00A0);

// Turns a menu caption into plain text for a dialog title: every '&' is removed and one trailing
// "..." is cut, so "Con&figura Impressora..." becomes "Configura Impressora".
QString withoutAccelerator(QString caption) {
    caption.remove(u'&');
    if (caption.endsWith(QStringLiteral("..."))) {
        caption.chop(3);
    }
    return caption;
}
} // namespace

// Builds in a fixed order: the menus and toolbar must exist before connectCommands, which looks up
// each action by name in m_actions to connect it.
Principal::Principal(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Principal"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MDIArea"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    setMinimumSize(kMinWidthPx, kMinHeightPx);
    // The designed size, used until a placement was saved.
    resize(kDesignWidthPx, kDesignHeightPx);
    buildMenus();
    buildToolbar();
    connectCommands();
    // Called for its side effect: QMainWindow creates the status bar on first use, so it is there
    // before any command shows a message in it.
    statusBar();
    // From here on, every change of the active inner window reruns the toolbar state rule.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &Principal::onSubWindowActivated);
}

Principal::~Principal() {
    // The area reports its windows closing while our actions are being destroyed.
    m_mdi->disconnect(this);
    if (m_calculator) {
        m_calculator->disconnect(this);
    }
}

// Unknown names give nullptr.
QAction* Principal::action(const QString& name) const {
    return m_actions.value(name, nullptr);
}

// A menu is recorded three ways: in m_menus so StartCaption can retitle it, in m_actions under the
// same name so it can be hidden or disabled like any entry, and in m_captionIds with its text id.
// A null parent puts it on the menu bar.
QMenu* Principal::addMenu(QMenu* parent, const QString& name, int textId, const QString& design) {
    QMenu* m = parent ? parent->addMenu(design) : menuBar()->addMenu(design);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    m_menus.insert(name, m);
    m_actions.insert(name, m->menuAction());
    m_captionIds.insert(name, textId);
    return m;
}

// The design caption is shown until StartCaption replaces it with the text of textId; an empty
// shortcut leaves the entry without one.
QAction* Principal::addEntry(QMenu* menu, const QString& name, int textId, const QString& design,
                             const QKeySequence& shortcut) {
    QAction* a = menu->addAction(design);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
    }
    m_actions.insert(name, a);
    m_captionIds.insert(name, textId);
    return a;
}

// Separators get a name but no text id, so StartCaption skips them while AjustaMenus can still
// hide them by name.
QAction* Principal::addSeparator(QMenu* menu, const QString& name) {
    QAction* a = menu->addSeparator();
    a->setObjectName(name);
    m_actions.insert(name, a);
    return a;
}

// The names here are the keys that every later lookup uses, so they must match the strings in
// connectCommands, AjustaMenus, BloqueiaMenusBD, finishStartupMenus and applyStateRule.
void Principal::buildMenus() {
    using QKS = QKeySequence;
    QMenu* arq = addMenu(nullptr, "mnuArquivo", 6305, "&Arquivo");
    addEntry(arq, "mnuInfo", 6310, "Informações sobre &DB");
    addEntry(arq, "mnuOpcoes", 6315, "&Configuração...");
    addSeparator(arq, "mnuFileBar1");
    addEntry(arq, "mnuImprimir", 6325, "&Imprimir...", QKS(Qt::CTRL | Qt::Key_P))
        ->setVisible(false);
    addEntry(arq, "mnuConfigImp", 6330, "Con&figura Impressora...");
    addSeparator(arq, "mnuFileBar2");
    QMenu* assist = addMenu(arq, "mnuAssist", 110, "Assistente para Arquivamento e Transporte");
    addEntry(assist, "mnuArq", 6335, "Enviar");
    addEntry(assist, "mnuRecWiz", 6340, "Receber");
    addSeparator(arq, "mnuFileBar3");
    addEntry(arq, "mnuCompacta", 6345, "Com&pactar BD...");
    addEntry(arq, "mnuReparar", 6350, "Re&parar BD...");
    addSeparator(arq, "mnuFileBar4");
    addSeparator(arq, "mnuFileBar5");
    addEntry(arq, "mnuSair", 6355, "Sai&r");

    QMenu* ed = addMenu(nullptr, "mnuEditar", 6360, "&Editar");
    addEntry(ed, "mnuIncluir", 6365, "&Incluir", QKS(Qt::CTRL | Qt::Key_I));
    addEntry(ed, "mnuModificar", 6370, "Modi&ficar", QKS(Qt::CTRL | Qt::Key_M));
    addEntry(ed, "mnuExcluir", 6375, "E&xcluir", QKS(Qt::CTRL | Qt::Key_E));
    addEntry(ed, "mnuGravar", 6380, "&Gravar", QKS(Qt::CTRL | Qt::Key_G));
    addEntry(ed, "mnuCancelar", 6385, "Cancela&r", QKS(Qt::CTRL | Qt::Key_A));
    addSeparator(ed, "mnuEditBar1");
    addEntry(ed, "mnuConsu", 6390, "Consultar")->setVisible(false);
    addEntry(ed, "mnuPesquisa", 6400, "P&esquisar", QKS(Qt::CTRL | Qt::Key_F));
    addSeparator(ed, "mnuEditBar2");
    addEntry(ed, "mnuPrimeiro", 6405, "Pri&meiro", QKS(Qt::Key_F5));
    addEntry(ed, "mnuAnterior", 4830, "&Anterior", QKS(Qt::Key_F6));
    addEntry(ed, "mnuProximo", 6410, "&Próximo", QKS(Qt::Key_F7));
    addEntry(ed, "mnuUltimo", 6415, "Ú&timo", QKS(Qt::Key_F8));

    QMenu* ex = addMenu(nullptr, "mnuExibir", 6420, "E&xibir");
    QAction* bar = addEntry(ex, "mnuBarFer", 6425, "&Barra de Ferramentas");
    // The check mark mirrors toolbar visibility: loadWindow resets it from the saved BarraFer flag
    // and savePlacement writes it back.
    bar->setCheckable(true);
    bar->setChecked(true);

    QMenu* cad = addMenu(nullptr, "mnuCadastro", 6430, "&Cadastro");
    addEntry(cad, "mnuClientes", 6435, "&Clientes");
    addSeparator(cad, "mnuBarCad1");
    addEntry(cad, "mnuEquip", 6440, "&Equipamentos");
    addEntry(cad, "mnuCadFxTensao", 6306, "&Faixas de Tensão");
    addSeparator(cad, "mnuBarCad2");
    addEntry(cad, "mnuTabEve", 6445, "&Tabela de Eventos");

    QMenu* mov = addMenu(nullptr, "mnuMov", 6450, "&Movimento");
    addEntry(mov, "mnuConMed", 6455, "&Medições", QKS(Qt::CTRL | Qt::Key_D));
    addEntry(mov, "mnuConCH", 6460, "Conteúdos &Harmônicos", QKS(Qt::CTRL | Qt::Key_H));

    QMenu* gra = addMenu(nullptr, "mnuGra", 6465, "&Gráfico");
    addEntry(gra, "mnuGrafMed", 6470, "&Medidas Elétricas");
    addEntry(gra, "mnuGrafSim", 6475, "&Simulação");
    addEntry(gra, "mnuGrafCH", 6480, "Conteúdos Harmônicos");
    addEntry(gra, "mnuGrafCH2", 6485, "Harmônicos - Momentâneo");
    addEntry(gra, "mnuGrafDem", 6490, "&Demanda");

    QMenu* rel = addMenu(nullptr, "mnuRelat", 6495, "&Relatório");
    addEntry(rel, "mnuRelMed", 4210, "Medidas Elétricas");
    // This entry uses the same text id 6480 as mnuGrafCH, and mnuRelDemanda shares 6490 with
    // mnuGrafDem, so each pair ends up with one caption.
    addEntry(rel, "mnuRelCH", 6480, "Conteúdos Harmônicos");
    addEntry(rel, "mnuRelFalta", 6500, "&Falta de Energia");
    addEntry(rel, "mnuRelOcorre", 6505, "Ocorrências");
    addEntry(rel, "mnuRelDemanda", 6490, "&Demanda");
    addEntry(rel, "mnuRelEstat", 6510, "&Estatísticas");
    addEntry(rel, "mnuRelQuali", 9714, "Qualidade de Energia");

    QMenu* srv = addMenu(nullptr, "mnuServico", 6515, "&Serviço");
    addEntry(srv, "mnuSupervisao", 6520, "&Supervisão On-Line", QKS(Qt::CTRL | Qt::Key_O));
    addEntry(srv, "mnuColeta", 6525, "&Coleta de Dados", QKS(Qt::CTRL | Qt::Key_C));
    addEntry(srv, "mnuColAuto", 9951, "Coleta &Automática", QKS(Qt::CTRL | Qt::Key_U));
    addEntry(srv, "mnuColWeb", 9952, "Coleta &Web Server")->setVisible(false);
    addSeparator(srv, "mnuSrvBar1");
    addEntry(srv, "mnuManut", 6530, "&Manutenção");
    addEntry(srv, "mnuProg", 6535, "&Programação");
    addEntry(srv, "mnuproggprs", 9953, "Programação Modem GPRS");
    addSeparator(srv, "mnuSrvBar2");
    addEntry(srv, "mnuCnfGateway", 9954, "Configuração Gateway ModBus-TCP/IP")->setVisible(false);
    addEntry(srv, "mnuQlGate", 9718, "Qualificar Gateways da Rede")->setVisible(false);

    m_windowMenu = addMenu(nullptr, "mnuWindow", 6540, "&Janela");
    addEntry(m_windowMenu, "mnuWindowCascade", 6545, "&Cascata");
    addEntry(m_windowMenu, "mnuWindowTileHorizontal", 6550, "Dividir &Horizontal");
    addEntry(m_windowMenu, "mnuWindowTileVertical", 6555, "Dividir &Vertical");
    addEntry(m_windowMenu, "mnuWindowArrangeIcons", 6560, "&Organizar Ícones");
    addSeparator(m_windowMenu, "mnuWindowBar1");
    // The list of open windows below the separator is rebuilt in updateWindowMenu each time the
    // menu opens.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &Principal::updateWindowMenu);

    QMenu* help = addMenu(nullptr, "mnuHelp", 6565, "Aj&uda");
    addEntry(help, "mnuVisMod", 6570, "Visualiza &Modificações");
    addEntry(help, "mnuManual", 9955, "&Manual do Usuário");
    addSeparator(help, "mnuHelpBar1");
    addEntry(help, "mnuHelpAbout", 6575, "&Sobre Tenorix...");

    // The grid pop-up is not on the menu bar: grids open it on a right click.
    m_gridPopup = new QMenu(this);
    m_gridPopup->setObjectName(QStringLiteral("M_PropGrade"));
    m_gridPopup->menuAction()->setObjectName(QStringLiteral("M_PropGrade"));
    // Pop-up entries are registered like the rest, so their captions come from m_captionIds and
    // their actions from setCommandHandler.
    addEntry(m_gridPopup, "M_Grd_ApgCol", 6585, "&Apagar colunas");
    addEntry(m_gridPopup, "M_Grd_Constroi", 6590, "&Remontar a grade");
    addEntry(m_gridPopup, "M_Grd_Tot", 6595, "&Totalizar a coluna");
    addEntry(m_gridPopup, "M_Exp_Txt", 6600, "&Exportar Arquivo TXT");
}

// The icon argument is a QStyle::StandardPixmap value passed as int. The tip id goes to m_tipIds
// so StartCaption can re-read it, and the button widget takes the action's name so it can be found
// by object name.
QAction* Principal::addButton(const QString& name, int tipId, int icon) {
    QAction* a =
        m_painel->addAction(style()->standardIcon(QStyle::StandardPixmap(icon)), QString());
    a->setObjectName(name);
    a->setToolTip(Texto(tipId));
    m_actions.insert(name, a);
    m_tipIds.insert(name, tipId);
    if (QWidget* w = m_painel->widgetForAction(a)) {
        w->setObjectName(name);
    }
    return a;
}

void Principal::buildToolbar() {
    m_painel = new QToolBar(this);
    m_painel->setObjectName(QStringLiteral("Painel"));
    // The handle moves it between the top and the bottom of the frame only.
    m_painel->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    m_painel->setFloatable(false);
    m_painel->setMovable(true);
    m_painel->setIconSize(QSize(22, 22));
    addToolBar(Qt::TopToolBarArea, m_painel);

    addButton("botIncluir", 9960, QStyle::SP_FileIcon);
    addButton("botGravar", 9961, QStyle::SP_DialogSaveButton);
    addButton("botCancelar", 9962, QStyle::SP_DialogCancelButton);
    addButton("botModificar", 9963, QStyle::SP_FileDialogDetailedView);
    addButton("botExcluir", 9964, QStyle::SP_TrashIcon);
    m_painel->addSeparator();
    addButton("botImprimir", 9965, QStyle::SP_FileDialogListView);
    addButton("botPesquisa", 9966, QStyle::SP_FileDialogContentsView);
    m_painel->addSeparator();
    addButton("botPrimeiro", 9967, QStyle::SP_MediaSkipBackward);
    addButton("botAnterior", 9968, QStyle::SP_MediaSeekBackward);
    addButton("botProximo", 9969, QStyle::SP_MediaSeekForward);
    addButton("botUltimo", 9970, QStyle::SP_MediaSkipForward);

    m_slider = new QSlider(Qt::Horizontal, m_painel);
    m_slider->setObjectName(QStringLiteral("Slider1"));
    m_slider->setEnabled(false); // it only shows where the current record lies
    m_slider->setFixedWidth(140);
    m_sliderAction = m_painel->addWidget(m_slider);
    // The toolbar hands its action's enabled state down to the widget.
    m_sliderAction->setEnabled(false);
    // The slider has no entry in m_actions, so StartCaption handles this key on its own.
    m_tipIds.insert(QStringLiteral("Slider1"), 9971);
    m_counter = new QLabel(m_painel);
    m_counter->setObjectName(QStringLiteral("lTReg"));
    m_counter->setMinimumWidth(70);
    m_counterAction = m_painel->addWidget(m_counter);
    // The slider and counter appear only when applyStateRule reports a record pointer.
    m_sliderAction->setVisible(false);
    m_counterAction->setVisible(false);
    m_painel->addSeparator();

    addButton("botOnLine", 9972, QStyle::SP_ComputerIcon);
    addButton("botCalc", 9973, QStyle::SP_DesktopIcon);
    // A hidden command kept for the caption table.
    QAction* consultar = m_painel->addAction(QString());
    consultar->setObjectName(QStringLiteral("botConsultar"));
    consultar->setVisible(false);
    m_actions.insert(QStringLiteral("botConsultar"), consultar);
    // It has a caption id but no tip id and no handler.
    m_captionIds.insert(QStringLiteral("botConsultar"), 6395);

    // Every record button starts disabled; the first applyStateRule call, in loadWindow, decides
    // which ones to enable.
    for (const char* name :
         {"botIncluir", "botGravar", "botCancelar", "botModificar", "botExcluir", "botImprimir",
          "botPesquisa", "botPrimeiro", "botAnterior", "botProximo", "botUltimo"}) {
        m_actions.value(QString::fromLatin1(name))->setEnabled(false);
    }
    // Esc pressed on these two buttons is caught by eventFilter.
    for (const char* name : {"botIncluir", "botGravar"}) {
        if (QWidget* w = m_painel->widgetForAction(m_actions.value(QString::fromLatin1(name)))) {
            w->installEventFilter(this);
        }
    }
    // With no known calculator program on the search path, the button stays disabled.
    if (calculatorProgram().isEmpty()) {
        m_actions.value(QStringLiteral("botCalc"))->setEnabled(false);
    }
}

void Principal::connectCommands() {
    // Looks the action up by name; every name passed must have been registered by buildMenus or
    // buildToolbar.
    const auto on = [this](const char* name, auto&& slot) {
        connect(m_actions.value(QString::fromLatin1(name)), &QAction::triggered, this, slot);
    };
    struct Rec {
        const char* menu;
        const char* button;
        RecordCommand command;
    };
    const Rec records[] = {
        {"mnuIncluir", "botIncluir", RecordCommand::Incluir},
        {"mnuModificar", "botModificar", RecordCommand::Modificar},
        {"mnuExcluir", "botExcluir", RecordCommand::Excluir},
        {"mnuGravar", "botGravar", RecordCommand::Gravar},
        {"mnuCancelar", "botCancelar", RecordCommand::Cancelar},
        {"mnuPesquisa", "botPesquisa", RecordCommand::Pesquisa},
        {"mnuPrimeiro", "botPrimeiro", RecordCommand::Primeiro},
        {"mnuAnterior", "botAnterior", RecordCommand::Anterior},
        {"mnuProximo", "botProximo", RecordCommand::Proximo},
        {"mnuUltimo", "botUltimo", RecordCommand::Ultimo},
    };
    // The menu entry and the button of a pair both call recordCommand with the same command,
    // captured by value for each pair.
    for (const Rec& r : records) {
        const RecordCommand c = r.command;
        on(r.menu, [this, c] { recordCommand(c); });
        on(r.button, [this, c] { recordCommand(c); });
    }

    // Entries served by later subsystems through setCommandHandler().
    for (const char* name :
         {"mnuInfo",   "mnuOpcoes", "mnuArq",        "mnuRecWiz",     "mnuCompacta", "mnuReparar",
          "mnuEquip",  "mnuConMed", "mnuConCH",      "mnuSupervisao", "mnuColeta",   "mnuColAuto",
          "mnuManut",  "mnuProg",   "mnuproggprs",   "mnuCnfGateway", "mnuQlGate",   "M_Grd_ApgCol",
          "M_Grd_Tot", "M_Exp_Txt", "M_Grd_Constroi"}) {
        const QString n = QString::fromLatin1(name);
        // Each entry asks runHandler by its own name when triggered, so a handler set after
        // construction still takes effect.
        on(name, [this, n] { runHandler(n); });
    }
    // The on-line button does what its menu entry does.
    on("botOnLine", [this] { runHandler(QStringLiteral("mnuSupervisao")); });

    on("mnuSair", [this] { close(); });
    // Receives the new check state, so hiding the toolbar and unticking the entry stay together.
    on("mnuBarFer", [this](bool checked) { m_painel->setVisible(checked); });
    on("mnuWindowCascade", [this] { m_mdi->cascadeSubWindows(); });
    on("mnuWindowTileHorizontal", [this] {
        // Stacked one above the other, each as wide as the frame.
        const QList<QMdiSubWindow*> list = m_mdi->subWindowList();
        if (list.isEmpty()) {
            return;
        }
        // The viewport height is split evenly: with 600 pixels and four windows each gets 150, at
        // y 0, 150, 300 and 450; any remainder stays empty at the bottom.
        const int h = m_mdi->viewport()->height() / int(list.size());
        int y = 0;
        for (QMdiSubWindow* w : list) {
            w->showNormal();
            w->setGeometry(0, y, m_mdi->viewport()->width(), h);
            y += h;
        }
    });
    on("mnuWindowTileVertical", [this] {
        const QList<QMdiSubWindow*> list = m_mdi->subWindowList();
        if (list.isEmpty()) {
            return;
        }
        // The same split is made across the width: 800 pixels over three windows gives 266 each,
        // at x 0, 266 and 532.
        const int w = m_mdi->viewport()->width() / int(list.size());
        int x = 0;
        for (QMdiSubWindow* s : list) {
            s->showNormal();
            s->setGeometry(x, 0, w, m_mdi->viewport()->height());
            x += w;
        }
    });
    on("mnuWindowArrangeIcons", [this] {
        // Minimized windows lined up along the bottom of the frame.
        int x = 0;
        for (QMdiSubWindow* s : m_mdi->subWindowList()) {
            if (s->isMinimized()) {
                const QSize sz = s->minimumSizeHint();
                // Normal and maximized windows stay where they are; each minimized one sits
                // against the bottom edge, and each next one goes to the right of the last by its
                // hint width.
                s->move(x, m_mdi->viewport()->height() - sz.height());
                x += sz.width();
            }
        }
    });
    on("botCalc", [this] { runCalculator(); });
    on("mnuVisMod", [this] { showChangeList(); });
    on("mnuManual", [this] { showManual(); });
    on("mnuHelpAbout", [this] { showAbout(); });
}

// Hooks a named entry from the list in connectCommands to the code that serves it; runHandler
// treats an empty function as absent.
void Principal::setCommandHandler(const QString& name, std::function<void()> handler) {
    m_handlers.insert(name, std::move(handler));
}

void Principal::runHandler(const QString& name) {
    const auto it = m_handlers.constFind(name);
    if (it != m_handlers.cend() && *it) {
        (*it)();
        return;
    }
    // An unserved entry shows the not-available text for five seconds instead of doing nothing.
    statusBar()->showMessage(Texto(kNotAvailableText), 5000);
}

InnerWindow* Principal::activeInner() const {
    QMdiSubWindow* sub = m_mdi->activeSubWindow();
    // Null when no sub-window is active or when its widget does not implement InnerWindow.
    return sub ? dynamic_cast<InnerWindow*>(sub->widget()) : nullptr;
}

void Principal::recordCommand(RecordCommand c) {
    InnerWindow* inner = activeInner();
    if (!inner || !inner->runCommand(c)) {
        statusBar()->showMessage(Texto(kNotAvailableText), 5000);
    }
    // Search also gives the focus back to the active window's widget, whether or not the command
    // was handled.
    if (c == RecordCommand::Pesquisa) {
        if (QMdiSubWindow* sub = m_mdi->activeSubWindow()) {
            sub->widget()->setFocus();
        }
    }
}

// Replaces each design caption and tooltip with the text of its id. A menu's name sits in both
// m_menus and m_actions, so the menu map is checked first and the menu is retitled through
// setTitle.
void Principal::StartCaption() {
    for (auto it = m_captionIds.cbegin(); it != m_captionIds.cend(); ++it) {
        const QString text = Texto(it.value());
        if (text.isEmpty()) {
            continue; // keep the design caption rather than show a blank entry
        }
        if (QMenu* m = m_menus.value(it.key())) {
            m->setTitle(text);
        } else if (QAction* a = m_actions.value(it.key())) {
            a->setText(text);
        }
    }
    // Unlike captions, tooltips are written even when the text is empty.
    for (auto it = m_tipIds.cbegin(); it != m_tipIds.cend(); ++it) {
        if (it.key() == QStringLiteral("Slider1")) {
            m_slider->setToolTip(Texto(it.value()));
        } else if (QAction* a = m_actions.value(it.key())) {
            a->setToolTip(Texto(it.value()));
        }
    }
}

// Hides and shows fixed sets of entries and re-enables the four database entries that
// BloqueiaMenusBD disables; innerWindowClosing calls it when the last inner window goes.
void Principal::AjustaMenus() {
    for (const char* name :
         {"mnuFileBar2", "mnuFileBar4", "mnuBarCad1", "mnuClientes", "mnuCadFxTensao", "mnuBarCad2",
          "mnuTabEve", "mnuConfigImp", "mnuGra", "mnuImprimir", "mnuRelat", "mnuVisMod"}) {
        m_actions.value(QString::fromLatin1(name))->setVisible(false);
    }
    for (const char* name : {"mnuAssist", "mnuColeta", "mnuInfo", "mnuMov"}) {
        m_actions.value(QString::fromLatin1(name))->setVisible(true);
    }
    for (const char* name : {"mnuReparar", "mnuCompacta", "mnuOpcoes", "mnuAssist"}) {
        m_actions.value(QString::fromLatin1(name))->setEnabled(true);
    }
}

// The counterpart of the enable list in AjustaMenus.
void Principal::BloqueiaMenusBD() {
    for (const char* name : {"mnuReparar", "mnuCompacta", "mnuOpcoes", "mnuAssist"}) {
        m_actions.value(QString::fromLatin1(name))->setEnabled(false);
    }
}

void Principal::setCaption(const QString& companyName) {
    setWindowTitle(productName() + QStringLiteral(" - ") + companyName + kNbsp);
}

// mnuColWeb is shown only in test mode; the other four are turned on in every case.
void Principal::finishStartupMenus(bool testMode) {
    m_actions.value(QStringLiteral("mnuGrafSim"))->setEnabled(true);
    m_actions.value(QStringLiteral("mnuCadFxTensao"))->setEnabled(true);
    m_actions.value(QStringLiteral("mnuCnfGateway"))->setVisible(true);
    m_actions.value(QStringLiteral("mnuQlGate"))->setVisible(true);
    m_actions.value(QStringLiteral("mnuColWeb"))->setVisible(testMode);
}

// Meant to run once after construction. It applies the text ids, sets the frame's own kind,
// characteristic and state fields, which applyStateRule uses when no inner window is active,
// restores placement and toolbar position, and runs the state rule for browsing.
void Principal::loadWindow() {
    StartCaption();
    m_vgTipo = KindMain;
    m_vgCaracteristica = 0;
    m_vgSituacao = StateBrowsing;
    restorePlacement();
    const bool barOn =
        readSetting(setting::Window, setting::BarraFer, QStringLiteral("1")) == QStringLiteral("1");
    m_actions.value(QStringLiteral("mnuBarFer"))->setChecked(barOn);
    const int pos = readSettingInt(setting::Window, setting::BarraPos, QStringLiteral("1"));
    if (pos == kAlignBottom) {
        // Adding the toolbar again moves it to the chosen area.
        addToolBar(Qt::BottomToolBarArea, m_painel);
    } else {
        addToolBar(Qt::TopToolBarArea, m_painel);
    }
    m_painel->setVisible(barOn);
    applyStateRule(StateBrowsing);
    m_vgMovePainel = false;
}

void Principal::restorePlacement() {
    // Settings hold twips and the current geometry, in twips, is the default. The stored value is
    // read as a number, cut to int and divided by 15, so 1500 becomes 100 pixels and so does 1510.
    const auto twips = [](const QString& key, int px) {
        const QString def = QString::number(px * kTwipsPerPixel);
        return int(readSettingSingle(setting::Window, key, def)) / kTwipsPerPixel;
    };
    const QRect g = geometry();
    const int left = twips(setting::MainLeft, g.x());
    const int top = twips(setting::MainTop, g.y());
    // Width and height never go below the frame minimum of 586 x 368.
    const int width = std::max(twips(setting::MainWidth, g.width()), kMinWidthPx);
    const int height = std::max(twips(setting::MainHeight, g.height()), kMinHeightPx);
    // A placement saved on a larger screen must not put the frame out of reach.
    QRect wanted(left, top, width, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        if (!avail.intersects(wanted)) {
            // A frame that shares no pixel with the screen's free area keeps its size but moves to
            // that area's top-left corner.
            wanted.moveTopLeft(avail.topLeft());
        }
    }
    setGeometry(wanted);
    // State codes are 0 normal, 1 minimized and 2 maximized. Only 2 is acted on, so a frame saved
    // minimized opens in the normal state.
    const int state = readSettingInt(setting::Window, setting::State,
                                     QString::number(isMaximized()   ? 2
                                                     : isMinimized() ? 1
                                                                     : 0));
    if (state == 2) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void Principal::savePlacement() const {
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    writeSetting(setting::Window, setting::State, QString::number(state));
    // Geometry, toolbar flag and toolbar area are written only for a normal frame, so a maximized
    // or minimized frame keeps the last normal placement for the next start.
    if (state == 0) {
        const QRect g = geometry();
        writeSettingSingle(setting::Window, setting::MainLeft, float(g.x() * kTwipsPerPixel));
        writeSettingSingle(setting::Window, setting::MainTop, float(g.y() * kTwipsPerPixel));
        writeSettingSingle(setting::Window, setting::MainWidth, float(g.width() * kTwipsPerPixel));
        writeSettingSingle(setting::Window, setting::MainHeight,
                           float(g.height() * kTwipsPerPixel));
        writeSettingFlag(setting::Window, setting::BarraFer,
                         m_actions.value(QStringLiteral("mnuBarFer"))->isChecked());
        writeSetting(setting::Window, setting::BarraPos,
                     QString::number(toolBarArea(m_painel) == Qt::BottomToolBarArea ? kAlignBottom
                                                                                    : kAlignTop));
    }
}

void Principal::closeEvent(QCloseEvent* event) {
    // A disabled frame refuses to close.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    const bool othersLoaded = !m_mdi->subWindowList().isEmpty();
    if (othersLoaded) {
        // Pending events are handled before the question box opens.
        QCoreApplication::processEvents();
        if (!messages().askYesNo(Texto(6660))) {
            event->ignore();
            return;
        }
    }
    // Inner windows close first: they may still write (the registry creates the
    // databases of new instruments when it closes) and need the databases open.
    m_mdi->closeAllSubWindows();
    // Any sub-window that refused to close keeps the frame open too.
    if (!m_mdi->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    // Placement is saved before m_onUnload runs.
    savePlacement();
    if (m_onUnload) {
        m_onUnload();
    }
    event->accept();
}

// Installed only on the insert and save buttons. Esc there gives the focus to the active inner
// window and the key is consumed; without an active sub-window the key goes on to QMainWindow.
bool Principal::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Esc on the insert or save button hands the focus back to the window.
        if (QMdiSubWindow* sub = m_mdi->activeSubWindow()) {
            sub->widget()->setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Principal::onSubWindowActivated(QMdiSubWindow* w) {
    InnerWindow* inner = w ? dynamic_cast<InnerWindow*>(w->widget()) : nullptr;
    // With no inner window active, the rule runs for the browsing state.
    applyStateRule(inner ? inner->vgSituacao() : StateBrowsing);
}

// Collects what the toolbar rule needs from the active inner window, or from the frame's own
// fields when none is active, then runs toolbarStateRule. It writes the result back: panel and
// grid enabled state, the sub-window caption, the window's new situacao, and the enabled state of
// each menu entry and its button.
void Principal::applyStateRule(int s) {
    InnerWindow* inner = activeInner();
    ToolbarInput in;
    QWidget* painelWidget = nullptr;
    QWidget* gridWidget = nullptr;
    if (inner) {
        in.vgTipo = inner->vgTipo();
        in.temInclusao = inner->vgTemInclusao();
        in.temAlteracao = inner->vgTemAlteracao();
        in.temExclusao = inner->vgTemExclusao();
        in.emBrowse = inner->vgEmBrowse();
        in.temFiltro = inner->vgTemFiltro();
        in.caracteristica = inner->vgCaracteristica();
        in.source0 = inner->fData(0);
        in.source1 = inner->fData(1);
        painelWidget = inner->Painel();
        gridWidget = inner->Grid();
        in.hasPainel = painelWidget != nullptr;
        in.painelEnabled = painelWidget && painelWidget->isEnabled();
        in.hasGrid = gridWidget != nullptr;
        QWidget* focus = QApplication::focusWidget();
        // True when the widget with the focus is any item view, not necessarily this window's
        // grid.
        in.activeControlIsGrid = qobject_cast<QAbstractItemView*>(focus) != nullptr;
    } else {
        in.vgTipo = m_vgTipo;
        in.caracteristica = m_vgCaracteristica;
    }
    in.situacao = s;
    const ToolbarState out = toolbarStateRule(in);

    if (inner) {
        if (out.writePainel && painelWidget) {
            painelWidget->setEnabled(out.painelEnabled);
        }
        // When the rule asks for it, a focused control inside the panel is disabled and enabled
        // again at once; controls outside the panel are left alone.
        if (out.bounceActiveControl) {
            QWidget* focus = QApplication::focusWidget();
            if (focus && painelWidget && painelWidget->isAncestorOf(focus)) {
                focus->setEnabled(false);
                focus->setEnabled(true);
            }
        }
        // A caption id of 0 leaves the sub-window title unchanged; otherwise the text is appended
        // to vgTitulo.
        if (out.captionTextId != 0) {
            if (QMdiSubWindow* sub = m_mdi->activeSubWindow()) {
                sub->setWindowTitle(inner->vgTitulo() + Texto(out.captionTextId));
            }
        }
        if (out.writeGrid && gridWidget) {
            gridWidget->setEnabled(out.gridEnabled);
        }
        // The state stays with the window, so activating it again later rebuilds its toolbar
        // through onSubWindowActivated.
        inner->setVgSituacao(out.situacao);
    } else {
        m_vgSituacao = out.situacao;
    }

    // Each menu entry and its toolbar button always get the same enabled state.
    const auto set = [this](const char* menu, const char* button, bool on) {
        m_actions.value(QString::fromLatin1(menu))->setEnabled(on);
        m_actions.value(QString::fromLatin1(button))->setEnabled(on);
    };
    set("mnuGravar", "botGravar", out.gravar);
    set("mnuCancelar", "botCancelar", out.cancelar);
    set("mnuExcluir", "botExcluir", out.excluir);
    set("mnuModificar", "botModificar", out.modificar);
    set("mnuIncluir", "botIncluir", out.incluir);
    set("mnuPrimeiro", "botPrimeiro", out.moves);
    set("mnuAnterior", "botAnterior", out.moves);
    set("mnuProximo", "botProximo", out.moves);
    set("mnuUltimo", "botUltimo", out.moves);
    set("mnuPesquisa", "botPesquisa", out.pesquisa);
    set("mnuImprimir", "botImprimir", out.imprimir);
    m_sliderAction->setVisible(out.pointerVisible);
    m_counterAction->setVisible(out.pointerVisible);
    // Slider and counter values are written only while shown; when hidden they keep their last
    // values.
    if (out.pointerVisible) {
        m_slider->setMaximum(out.sliderMaximum);
        m_slider->setPageStep(out.sliderLargeStep);
        m_slider->setValue(out.sliderValue);
        m_counter->setText(out.counterText);
    }
    m_browsing = out.browsing;
}

// Windows are told apart by the object name of their widget. A match is brought forward and
// activated, and make is not called; otherwise make builds the widget, which is named and added. A
// null make or a null widget gives nullptr, and new sub-windows are deleted when closed.
QMdiSubWindow* Principal::showInnerWindow(const QString& name,
                                          const std::function<QWidget*()>& make) {
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        if (sub->widget() && sub->widget()->objectName() == name) {
            // A minimized window is restored without setting focus; a visible one gets the focus
            // on its widget.
            if (sub->isMinimized()) {
                sub->showNormal();
            } else {
                sub->show();
                sub->widget()->setFocus();
            }
            m_mdi->setActiveSubWindow(sub);
            return sub;
        }
    }
    QWidget* w = make ? make() : nullptr;
    if (!w) {
        return nullptr;
    }
    w->setObjectName(name);
    QMdiSubWindow* sub = m_mdi->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    w->setFocus();
    return sub;
}

// Returns as soon as another sub-window with a widget remains, so AjustaMenus runs only when the
// closing widget is the last one.
void Principal::innerWindowClosing(const QWidget* closing) {
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        if (sub->widget() != nullptr && sub->widget() != closing) {
            return;
        }
    }
    AjustaMenus();
}

// The previous list entries are removed and freed later. Then one checkable entry per sub-window
// is added, numbered from 1 as an accelerator, so the second window shows as "&2 " followed by its
// title, and the active window's entry is checked.
void Principal::updateWindowMenu() {
    for (QAction* a : m_windowListActions) {
        m_windowMenu->removeAction(a);
        a->deleteLater();
    }
    m_windowListActions.clear();
    const QList<QMdiSubWindow*> list = m_mdi->subWindowList();
    int n = 1;
    for (QMdiSubWindow* sub : list) {
        QAction* a =
            m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(n++).arg(sub->windowTitle()));
        a->setCheckable(true);
        a->setChecked(sub == m_mdi->activeSubWindow());
        // The sub-window pointer is captured; the entry lives only until the menu opens again.
        connect(a, &QAction::triggered, this, [this, sub] { m_mdi->setActiveSubWindow(sub); });
        m_windowListActions.append(a);
    }
}

// Returns the first of these programs found on the search path, in list order, or an empty string.
QString Principal::calculatorProgram() {
    for (const char* name :
         {"gnome-calculator", "kcalc", "galculator", "mate-calc", "qalculate-gtk", "xcalc"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) {
            return found;
        }
    }
    return {};
}

void Principal::runCalculator() {
    // A calculator already started is left running; X11 offers no portable way
    // for us to raise another program's window.
    if (m_calculator && m_calculator->state() != QProcess::NotRunning) {
        return;
    }
    // The program is looked up again on each start.
    const QString program = calculatorProgram();
    auto* p = new QProcess(this);
    // The process deletes itself when it finishes.
    connect(p, &QProcess::finished, p, &QObject::deleteLater);
    p->start(program, {});
    // When no program is found or it does not start within three seconds, the process is dropped
    // and an error box is shown.
    if (program.isEmpty() || !p->waitForStarted(3000)) {
        p->deleteLater();
        messages().show(Texto(9445), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return;
    }
    // Kept so that a second click finds it still running and returns early.
    m_calculator = p;
}

QString Principal::changeListPath() {
    return shareFile(QStringLiteral("MTENORIX.TXT"));
}

// Prefers the installed guide, then the copy in the source tree; when neither exists, the
// installed path is returned so the error message names it.
QString Principal::manualPath() {
    const QString shipped = shareFile(QStringLiteral("doc/user-guide.md"));
    if (QFileInfo::exists(shipped)) {
        return shipped;
    }
    // Run from the build tree: the guide of the source tree.
    const QString source =
        joinPath(QStringLiteral(QV_SOURCE_DOCS_DIR), QStringLiteral("user-guide.md"));
    return QFileInfo::exists(source) ? source : shipped;
}

// A missing file gives an error box naming the path in quotes; an existing one opens in the
// desktop's default viewer.
void Principal::showChangeList() {
    const QString path = changeListPath();
    if (!QFileInfo::exists(path)) {
        messages().show(Texto(710) + u'"' + path + u'"' + Texto(6785), MsgButtons::Ok,
                        MsgIcon::Critical, Texto(330));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void Principal::showManual() {
    const QString path = manualPath();
    if (!QFileInfo::exists(path)) {
        messages().show(Texto(710) + u'"' + path + u'"' + Texto(6785), MsgButtons::Ok,
                        MsgIcon::Critical, Texto(330));
        return;
    }
    // Checked before showInnerWindow, so the size below is set only when the guide window is new,
    // and a reopened guide keeps its size.
    const bool wasOpen = findChild<UserGuideWindow*>() != nullptr;
    QMdiSubWindow* sub = showInnerWindow(QStringLiteral("UserGuideWindow"),
                                         [path] { return new UserGuideWindow(path); });
    // A guide is read, not glanced at: it opens over most of the frame.
    if (sub != nullptr && !wasOpen) {
        const QSize area = m_mdi->viewport()->size();
        // Three quarters of the width and nine tenths of the height, at least 480 x 360: an 800 x
        // 500 area gives 600 x 450, and a 600 x 380 area gives 480 x 360.
        sub->setGeometry(0, 0, std::max(area.width() * 3 / 4, 480),
                         std::max(area.height() * 9 / 10, 360));
    }
}

// The title is the about entry's text without its accelerator or trailing dots; the body is the
// product name, "  v." and the version.
void Principal::showAbout() {
    QMessageBox::about(this, withoutAccelerator(Texto(6575)),
                       productName() + QStringLiteral("  v.") + versionText());
}

} // namespace qv
