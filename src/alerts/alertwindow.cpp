#include "alerts/alertwindow.h"

#include "alerts/alertcycle.h"
#include "alerts/editorpeer.h"
#include "alerts/traytooltip.h"
#include "rules/clock.h"
#include "rules/displayformat.h"
#include "settings/settings.h"
#include "shell/contrast.h"
#include "shell/desktopopen.h"
#include "shell/focusmark.h"
#include "shell/layout.h"
#include "shell/messagebox.h"
#include "shell/pngimage.h"
#include "shell/windowblock.h"
#include "store/reminderstore.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <tuple>

// Resources of a static library must be registered by hand; outside any namespace.
static void initAlertResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace kelvarin {

namespace {

const QColor kText(255, 136, 0);

QLabel *textLabel(QWidget *parent, const char *name, int pixels, bool bold = false)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(layoutFont(pixels, bold));
    return l;
}

QColor disabledMenuColor()
{
    return QColor(128, 96, 64);
}

QFrame *line(QWidget *parent, const char *name, QRect geometry, QColor colour)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setGeometry(geometry);
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, colour);
    f->setPalette(pal);
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    return f;
}

} // namespace

AlertWindow::AlertWindow(ReminderStore &store, Settings &settings, const Clock &clock,
                         AlertCycle &cycle, QWidget *parent)
    : FramelessWindow(WindowKind::Alert, parent), m_store(store), m_settings(settings),
      m_clock(clock), m_cycle(&cycle), m_maintenance(store, cycle, m_prompts),
      m_trayAvailable(QSystemTrayIcon::isSystemTrayAvailable())
{
    initAlertResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(tr("Kelvarin - Avvisi"));
    setWindowIcon(pngIcon(QStringLiteral(":/icons/kelvarin.png")));
    setFixedSize(Width, Height);
    setFont(layoutFont(11));

    // Raised by the alert cycle without taking the keyboard from the program
    // the user is typing in; a click on the window gives it the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);

    m_cycle->setView(this);

    buildControls();
    buildMenus();
    buildTray();
    connect(&m_settings, &Settings::changed, this, &AlertWindow::applyColours);
    connect(m_cycle, &AlertCycle::dueStateChanged, this, &AlertWindow::refreshTrayToolTip);
    applyWindowType();
    showCurrentRow();
    refreshTrayToolTip();
}

void AlertWindow::refreshTrayToolTip()
{
    if (!m_tray)
        return;
    const DateTime now = m_clock.now();
    const int due = m_store.countDue(now, kToolTipMostCounted);
    const std::optional<Reminder> next = due < 0 ? std::nullopt : m_store.nextToCome(now);
    // An unreadable database must not pass for "nothing coming".
    if (due < 0 || !m_store.lastError().ok()) {
        m_tray->setToolTip(QStringLiteral("Kelvarin"));
        return;
    }
    m_tray->setToolTip(trayToolTip(due, next));
}

AlertWindow::~AlertWindow()
{
    m_cycle->setView(nullptr);
}

void AlertWindow::buildControls()
{
    m_dateLabel = textLabel(this, "DBText1", 13);
    m_dateLabel->move(7, 27);
    m_kindLabel = textLabel(this, "DBText3", 13);
    m_kindLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);

    line(this, "Shape1", QRect(7, 48, 403, 171), QColor(255, 231, 204));
    m_noteView = new QPlainTextEdit(this);
    m_noteView->setObjectName(QStringLiteral("DBMemo1"));
    m_noteView->setGeometry(8, 49, 401, 169);
    m_noteView->setReadOnly(true);
    m_noteView->setFrameShape(QFrame::NoFrame);
    m_noteView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_noteView->setFont(layoutFont(13));

    m_recordLabel = textLabel(this, "Label1", 13, true);
    m_recordLabel->setGeometry(96, 229, 224, 16);
    m_recordLabel->setAlignment(Qt::AlignCenter);

    m_navigator = new QWidget(this);
    m_navigator->setObjectName(QStringLiteral("DBNavigator1"));
    m_navigator->setGeometry(96, 251, 224, 18);
    m_navigator->setCursor(Qt::PointingHandCursor);
    const std::array<std::pair<const char *, QString>, 4> navs{{
        {"DBNavigator1First", QStringLiteral("|◀")},
        {"DBNavigator1Prior", QStringLiteral("◀")},
        {"DBNavigator1Next", QStringLiteral("▶")},
        {"DBNavigator1Last", QStringLiteral("▶|")},
    }};
    const std::array<QString, 4> navTips{tr("Primo"), tr("Precedente"), tr("Successivo"),
                                         tr("Ultimo")};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(m_navigator);
        b->setObjectName(QString::fromLatin1(navs[i].first));
        b->setText(navs[i].second);
        b->setToolTip(navTips[i]);
        b->setGeometry(i * 56, 0, 56, 18);
        m_navButtons[i] = b;
        connect(b, &QToolButton::clicked, this, [this, i] {
            DueList &due = m_cycle->dueList();
            switch (i) {
            case 0: due.first(); break;
            case 1: due.prior(); break;
            case 2: due.next(); break;
            default: due.last(); break;
            }
            navigated();
        });
    }

    m_tickButton = new QPushButton(tr("Spunta"), this);
    m_tickButton->setObjectName(QStringLiteral("Button1"));
    m_tickButton->setGeometry(354, 244, 55, 25);
    m_tickButton->setCursor(Qt::PointingHandCursor);
    connect(m_tickButton, &QPushButton::clicked, this, &AlertWindow::tickShown);

    // Puts off only the reminder shown; Alt+R opens the choices.
    m_putOffButton = new QPushButton(tr("&Rimanda"), this);
    m_putOffButton->setObjectName(QStringLiteral("ButtonRimanda"));
    m_putOffButton->setGeometry(7, 244, 84, 25);
    m_putOffButton->setCursor(Qt::PointingHandCursor);
    m_putOffButton->setToolTip(tr("Rimanda questo promemoria (Alt+R)"));
    m_putOffMenu = new QMenu(m_putOffButton);
    m_putOffMenu->setObjectName(QStringLiteral("MenuRimanda"));
    const std::array<std::tuple<const char *, QString, PutOffChoice>, 3> choices{{
        {"Rimanda10", tr("&10 minuti"), PutOffChoice::TenMinutes},
        {"Rimanda60", tr("1 &ora"), PutOffChoice::OneHour},
        {"RimandaDomani", tr("&Domani alla stessa ora"), PutOffChoice::TomorrowSameTime},
    }};
    for (const auto &[name, text, choice] : choices) {
        QAction *a = m_putOffMenu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, c = choice] { putOffClick(c); });
    }
    m_putOffAtTime = m_putOffMenu->addAction(tr("&Scegli l'ora..."));
    m_putOffAtTime->setObjectName(QStringLiteral("RimandaOra"));
    m_putOffAtTime->setEnabled(false);
    connect(m_putOffAtTime, &QAction::triggered, this, &AlertWindow::putOffAtChosenTime);
    m_putOffButton->setMenu(m_putOffMenu);

    // Over the memo when the table is empty: what to do instead of a bare
    // "Record 0 di 0".
    m_emptyPanel = new QWidget(this);
    m_emptyPanel->setObjectName(QStringLiteral("EmptyPanel"));
    m_emptyPanel->setGeometry(8, 49, 401, 169);
    m_emptyPanel->setAutoFillBackground(true);
    {
        QPalette pal = m_emptyPanel->palette();
        pal.setColor(QPalette::Window, palette().color(QPalette::ToolTipBase));
        m_emptyPanel->setPalette(pal);
    }
    m_emptyNote = textLabel(m_emptyPanel, "EmptyNote", 13);
    m_emptyNote->setGeometry(8, 8, 385, 110);
    m_emptyNote->setAlignment(Qt::AlignCenter);
    m_emptyNote->setWordWrap(true);
    m_emptyEditor = new QPushButton(tr("Gestione promemoria..."), m_emptyPanel);
    m_emptyEditor->setObjectName(QStringLiteral("EmptyEditor"));
    m_emptyEditor->adjustSize();
    m_emptyEditor->move((401 - m_emptyEditor->width()) / 2, 128);
    m_emptyEditor->setCursor(Qt::PointingHandCursor);
    connect(m_emptyEditor, &QPushButton::clicked, this, &AlertWindow::openEditor);
    m_emptyPanel->hide();

    m_messageLine = textLabel(this, "Messaggio", 9);
    m_messageLine->setGeometry(7, 275, 402, 16);
    m_messageLine->setAlignment(Qt::AlignCenter);
    m_messageLine->setText(QStringLiteral("   "));

    // Made last, so it is last in the Tab order: a window activated by a
    // click focuses the memo, where Space only scrolls, not this button.
    m_hideButton = new QToolButton(this);
    m_hideButton->setObjectName(QStringLiteral("SpeedButton1"));
    m_hideButton->setGeometry(394, 5, 16, 16);
    m_hideButton->setAutoRaise(true);
    // No padding: the picture fills the 16-pixel button.
    m_hideButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    m_hideButton->setIcon(pngIcon(QStringLiteral(":/icons/hide.png")));
    m_hideButton->setIconSize(QSize(16, 16));
    m_hideButton->setCursor(Qt::PointingHandCursor);
    m_hideButton->setToolTip(tr("Riduci a icona"));
    connect(m_hideButton, &QToolButton::clicked, this, &AlertWindow::hideAndCloseDueList);
    m_noteView->setFocus();
    new FocusMark(this);

    // The two-tone frame, as the other borderless windows draw it.
    line(this, "Shape2", QRect(0, 0, 1, Height), frameLightColor());
    line(this, "Shape4", QRect(0, 0, Width, 1), frameLightColor());
    line(this, "Shape3", QRect(Width - 1, 0, 1, Height), frameDarkColor());
    line(this, "Shape5", QRect(0, Height - 1, Width, 1), frameDarkColor());
}

QAction *AlertWindow::action(const char *name, const QString &text, void (AlertWindow::*handler)())
{
    auto *a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, handler);
    return a;
}

void AlertWindow::buildMenus()
{
    m_purgeAction =
        action("Action9", tr("&Pulisci eventi singoli spuntati"), &AlertWindow::purgeTickedOneOffs);
    m_compactAction =
        action("Action1", tr("&Manutenzione Database"), &AlertWindow::compactDatabase);
    m_hideAction = action("Action10", tr("&Riduci a icona"), &AlertWindow::hideAndCloseDueList);
    m_quitAction = action("Action3", tr("&Esci"), &AlertWindow::quitProgram);
    m_editorAction = action("Action4", tr("&Gestione promemoria..."), &AlertWindow::openEditor);
    m_calendarAction = action("Action5", tr("&Calendario..."), &AlertWindow::openCalendar);
    m_optionsAction = action("Action8", tr("&Opzioni..."), &AlertWindow::openOptions);
    m_manualAction = action("Action2", tr("&Manuale"), &AlertWindow::openManual);
    m_manualAction->setShortcut(QKeySequence(Qt::Key_F1));
    m_manualAction->setShortcutContext(Qt::WindowShortcut);
    m_siteAction = action("Action7", tr("&Sito Internet"), &AlertWindow::openSite);
    m_aboutAction = action("Action6", tr("&Informazioni su Kelvarin..."), &AlertWindow::openAbout);
    // F1 works wherever the focus is in the window, not only from the menu.
    addAction(m_manualAction);

    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("ActionMainMenuBar1"));
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->setGeometry(1, 1, 168, 24);
    QFont barFont(QStringLiteral("Tahoma"));
    barFont.setPointSize(8);
    m_menuBar->setFont(barFont);
    QMenu *file = m_menuBar->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("MenuFile"));
    file->addAction(m_purgeAction);
    file->addAction(m_compactAction);
    file->addSeparator();
    file->addAction(m_hideAction);
    file->addAction(m_quitAction);
    QMenu *agenda = m_menuBar->addMenu(tr("&Agenda"));
    agenda->setObjectName(QStringLiteral("MenuAgenda"));
    agenda->addAction(m_editorAction);
    agenda->addAction(m_calendarAction);
    m_menuBar->addAction(m_optionsAction);
    QMenu *help = m_menuBar->addMenu(tr("?"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    help->addAction(m_manualAction);
    help->addAction(m_siteAction);
    help->addAction(m_aboutAction);

    applyColours();

    // A menu bar outside a main window stretches itself to its parent's width
    // and would cover the hide button. Its width is fixed: the layout's 168
    // pixels, or more where this desktop's font needs it to show every menu.
    const int barWidth = std::clamp(m_menuBar->sizeHint().width(), 168, 390);
    m_menuBar->setFixedSize(barWidth, 24);
}

void AlertWindow::applyColours()
{
    const bool high = m_settings.highContrast();
    if (m_coloursHighContrast == high)
        return;
    m_coloursHighContrast = high;
    const QColor tip = palette().color(QPalette::ToolTipBase);
    auto on = [high](const QColor &text, const QColor &background) {
        return contrast::textColour(text, background, high);
    };

    const QColor text = on(kText, tip);
    for (QLabel *l : {m_dateLabel, m_kindLabel, m_recordLabel, m_messageLine}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, text);
        l->setPalette(pal);
    }
    QPalette memo = m_noteView->palette();
    memo.setColor(QPalette::Base, tip);
    memo.setColor(QPalette::Text, text);
    m_noteView->setPalette(memo);

    // The menu colours of the layout: orange text, a pale yellow selection, a
    // cream drop-down. The bar sits on the window's own background, and
    // disabled items use a brown that stays readable (over 4.5:1 on the cream
    // and the tooltip colour) instead of the layout's pale orange (1.4:1).
    const QColor selected(255, 255, 168);
    const QColor drop(255, 251, 240);
    const QColor disabled = disabledMenuColor();
    m_menuBar->setStyleSheet(
        QStringLiteral(
            "QMenuBar { background: %1; color: %2; }"
            "QMenuBar::item { background: transparent; color: %2; padding: 2px 5px; }"
            "QMenuBar::item:selected, QMenuBar::item:pressed {"
            " background: %3; color: %4; }"
            "QMenuBar::item:disabled { color: %5; }"
            "QMenu { background: %6; color: %7; }"
            "QMenu::item:selected { background: %3; color: %4; }"
            "QMenu::item:disabled { color: %8; }"
            "QMenu::separator { height: 1px; background: rgb(226,225,219); margin: 2px 4px; }")
            .arg(tip.name(), on(kText, tip).name(), selected.name(), on(kText, selected).name(),
                 on(disabled, tip).name(), drop.name(), on(kText, drop).name(),
                 on(disabled, drop).name()));
}

void AlertWindow::buildTray()
{
    for (int i = 0; i < AlertCycle::TrayImages; ++i)
        m_trayIcons[i] = pngIcon(QStringLiteral(":/icons/tray%1.png").arg(i));

    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("PopupMenu1"));
    m_trayEditor =
        m_trayMenu->addAction(tr("&Gestione promemoria..."), this, &AlertWindow::openEditor);
    m_trayShow = m_trayMenu->addAction(tr("&Mostra avvisi..."), this, &AlertWindow::showDueList);
    m_trayCalendar = m_trayMenu->addAction(tr("&Calendario..."), this, &AlertWindow::openCalendar);
    m_trayMenu->addSeparator();
    m_trayOptions = m_trayMenu->addAction(tr("&Opzioni..."), this, &AlertWindow::openOptions);
    m_trayMenu->addSeparator();
    m_trayAbout =
        m_trayMenu->addAction(tr("&Informazioni su Kelvarin..."), this, &AlertWindow::openAbout);
    m_trayMenu->addAction(m_manualAction);
    m_trayMenu->addSeparator();
    m_trayQuit = m_trayMenu->addAction(tr("&Esci"), this, &AlertWindow::quitProgram);
    m_trayEditor->setObjectName(QStringLiteral("Inserisciavviso1"));
    m_trayShow->setObjectName(QStringLiteral("avvisi"));
    m_trayCalendar->setObjectName(QStringLiteral("Calendario1"));
    m_trayOptions->setObjectName(QStringLiteral("Opzioni1"));
    m_trayAbout->setObjectName(QStringLiteral("About2"));
    m_trayQuit->setObjectName(QStringLiteral("Esci1"));

    m_tray = new QSystemTrayIcon(m_trayIcons[0], this);
    m_tray->setObjectName(QStringLiteral("TrayIcon1"));
    m_tray->setToolTip(QStringLiteral("Kelvarin"));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Trays that speak StatusNotifierItem (KDE, GNOME) report a
                // click as Trigger and never send a double click.
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    trayActivated();
            });
}

// ---------------------------------------------------------------- peers

void AlertWindow::setEditor(EditorPeer *editor)
{
    m_editor = editor;
    m_cycle->setEditor(editor);
    applyControls();
}

void AlertWindow::setCalendar(std::function<QWidget *()> calendar, std::function<void()> showPlain)
{
    m_calendar = std::move(calendar);
    m_showCalendar = std::move(showPlain);
    applyControls();
}

void AlertWindow::setOptions(std::function<QWidget *()> options, std::function<void()> show)
{
    m_options = std::move(options);
    m_showOptions = std::move(show);
    applyControls();
}

void AlertWindow::setAbout(std::function<QWidget *()> about, std::function<void()> showModal)
{
    m_about = std::move(about);
    m_showAbout = std::move(showModal);
    applyControls();
}

AlertControls AlertWindow::controls() const
{
    const DueList &due = m_cycle->dueList();
    AlertControls::Peers peers;
    // Asking for the window would make an editor that is made on first use.
    peers.editor = m_editor != nullptr;
    peers.calendar = m_calendar && m_showCalendar;
    peers.options = m_options && m_showOptions;
    peers.about = m_about && m_showAbout;
    return AlertControls::compute(m_cycle->isDueListOpen() ? due.recNo() : 0, due.count(), peers);
}

void AlertWindow::applyControls()
{
    const AlertControls c = controls();
    m_navButtons[0]->setEnabled(c.navFirst);
    m_navButtons[1]->setEnabled(c.navFirst);
    m_navButtons[2]->setEnabled(c.navLast);
    m_navButtons[3]->setEnabled(c.navLast);
    m_tickButton->setEnabled(c.tick);
    m_putOffButton->setEnabled(c.tick);
    m_editorAction->setEnabled(c.editor);
    m_emptyEditor->setEnabled(c.editor);
    m_calendarAction->setEnabled(c.calendar);
    m_optionsAction->setEnabled(c.options);
    m_aboutAction->setEnabled(c.about);
    if (m_trayEditor) {
        m_trayEditor->setEnabled(c.editor);
        m_trayCalendar->setEnabled(c.calendar);
        m_trayOptions->setEnabled(c.options);
        m_trayAbout->setEnabled(c.about);
    }
}

// ---------------------------------------------------------------- AlertView

bool AlertWindow::isAlertVisible() const
{
    return isVisible() && !isMinimized();
}

void AlertWindow::showAlert(bool)
{
    // Never activated here: a key meant for another program must not tick or
    // hide a reminder. Commands of the user activate it themselves.
    // The activation this may cause arrives after the tick has returned; a
    // popup that loses it to us meanwhile stays open.
    if (!isActiveWindow())
        m_raisedItself.start();
    m_tray->hide();
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    // Raised without the focus, it would cover the open agenda, About box or
    // picker, which would never learn of it: they go back above it.
    raiseFocusKeepers(this);
    // A box of ours waiting for an answer stays above: under this window it
    // would hold every other window of the program without being seen.
    if (QWidget *box = QApplication::activeModalWidget(); box && box != this)
        box->raise();
}

void AlertWindow::showCurrentRow()
{
    // The list holds no notes: the row is read as stored now. An unreadable
    // row leaves the fields blank; the message line says why.
    if (const std::optional<Reminder> r = m_cycle->currentReminder()) {
        m_dateLabel->setText(formatShortDate(r->data.date()) % u' ' % formatLongTime(r->data.time()));
        m_kindLabel->setText(r->tipo);
        m_noteView->setPlainText(displayNote(r->note));
    } else {
        m_dateLabel->clear();
        m_kindLabel->clear();
        m_noteView->clear();
    }
    m_dateLabel->adjustSize();
    m_kindLabel->adjustSize();
    m_kindLabel->move(409 - m_kindLabel->width(), 27);
    const DueList &due = m_cycle->dueList();
    m_recordLabel->setText(m_cycle->isDueListOpen() ? m_cycle->recordLabel()
                                                    : AlertRules::recordLabel(0, 0));
    // Nothing due, and nothing at all in the table: say how to begin.
    const bool nothingShown = !(m_cycle->isDueListOpen() && due.hasCurrent());
    const bool empty = nothingShown && m_store.isOpen() && m_store.hasReminders() == false;
    if (empty) {
        QString text = emptyText();
        if (m_firstStart && m_trayAvailable)
            text += QStringLiteral("\n\n") + welcomeText();
        m_emptyNote->setText(text);
    }
    m_emptyPanel->setVisible(empty);
    m_recordLabel->setVisible(!empty);
    m_navigator->setVisible(!empty);
    m_tickButton->setVisible(!empty);
    applyControls();
    update();
}

void AlertWindow::setMessage(const QString &text)
{
    // The line is one text line high: the lines of a message with details (a
    // database error, several problems at start) are joined, and what does
    // not fit ends in an ellipsis, so the message is read from its start.
    // The tooltip keeps the whole text.
    const QString oneLine = text.split(u'\n', Qt::SkipEmptyParts).join(QStringLiteral(" — "));
    m_messageLine->setText(m_messageLine->fontMetrics().elidedText(
        oneLine, Qt::ElideRight, m_messageLine->contentsRect().width()));
    m_messageLine->setToolTip(text.trimmed());
}

bool AlertWindow::isTrayVisible() const
{
    return m_tray->isVisible();
}

void AlertWindow::setTrayImage(int index)
{
    if (index >= 0 && index < int(m_trayIcons.size()))
        m_tray->setIcon(m_trayIcons[index]);
}

void AlertWindow::clearTrayBalloon()
{
    // Qt keeps no balloon state to clear: a balloon is shown by showMessage()
    // and goes by itself.
}

void AlertWindow::reportProblem(const QString &message)
{
    m_cycle->reportProblem(message);
    if (m_tray->isVisible())
        showBalloon(message, true);
}

void AlertWindow::showBalloon(const QString &text, bool warning)
{
    m_tray->showMessage(QStringLiteral("Kelvarin"), text,
                        warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, 10'000);
    Q_EMIT balloonShown(text);
}

QString AlertWindow::welcomeText()
{
    return tr("Kelvarin è attivo nell'area di notifica: gli avvisi compariranno qui.");
}

QString AlertWindow::emptyText()
{
    return tr("Nessun promemoria. Aggiungine uno con Agenda › Gestione promemoria...");
}

void AlertWindow::setFirstStart(bool first)
{
    m_firstStart = first;
    m_welcomePending = first;
    showCurrentRow();
}

QString AlertWindow::displayNote(const QString &note)
{
    return noteForDisplay(note);
}

// ---------------------------------------------------------------- handlers

void AlertWindow::setTrayAvailable(bool available)
{
    m_trayAvailable = available;
    applyWindowType();
}

void AlertWindow::applyWindowType()
{
    // A tool window has no taskbar entry: right with a tray icon to come back
    // by, a dead end without one.
    const Qt::WindowFlags type = m_trayAvailable ? Qt::Tool : Qt::Window;
    if ((windowFlags() & Qt::WindowType_Mask) == type)
        return;
    const bool wasVisible = isVisible();
    const QPoint place = pos();
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | type);
    move(place);
    if (wasVisible)
        show(); // changing the flags hid it
}

void AlertWindow::trayAvailabilityChanged(bool available)
{
    if (available == m_trayAvailable)
        return;
    setTrayAvailable(available);
    if (available) {
        // The window stays where it is; hiding it now leaves an icon to come back by.
        if (!isVisible())
            showTrayIcon();
        else if (m_firstStart)
            showCurrentRow(); // an empty window now says where Kelvarin lives
        return;
    }
    // The icon went with the notification area: the window is the only way left.
    m_tray->hide();
    if (!isAlertVisible())
        m_cycle->showDueList();
}

void AlertWindow::showTrayIcon()
{
    m_tray->show();
    m_cycle->resumeTrayAnimation();
    if (m_welcomePending) {
        m_welcomePending = false;
        showWelcomeAtIcon(25);
    }
}

void AlertWindow::showWelcomeAtIcon(int triesLeft)
{
    // A balloon points at the icon's place; an icon the tray has not taken in
    // yet stands at the screen's corner, so the balloon waits for it (a few
    // seconds at most). A tray that draws its own notices gives no place.
    const QRect at = m_tray->geometry();
    const bool placed = at.isEmpty() || at.topLeft() != QPoint(0, 0);
    if (!m_tray->isVisible()) {
        m_welcomePending = true; // said when the icon shows again
        return;
    }
    if (placed || triesLeft <= 0) {
        showBalloon(welcomeText());
        return;
    }
    QTimer::singleShot(200, this, [this, triesLeft] { showWelcomeAtIcon(triesLeft - 1); });
}

void AlertWindow::enterTray()
{
    if (m_trayAvailable) {
        hide();
        showTrayIcon();
    } else {
        // Shown empty: the first tick fills it and, having something new,
        // sounds the alert as it would when coming up from the tray.
        m_cycle->closeDueList();
        showAlert(false);
        showCurrentRow();
    }
}

void AlertWindow::hideToTray()
{
    // Without a notification area a hidden window could not be reached again.
    if (!m_trayAvailable)
        return;
    hide();
    showTrayIcon();
}

void AlertWindow::hideAndCloseDueList()
{
    if (!m_trayAvailable)
        return;
    hideToTray();
    m_cycle->closeDueList();
    showCurrentRow();
}

void AlertWindow::minimized()
{
    hideToTray();
}

bool AlertWindow::isRaisingItself() const
{
    // The activation lands on this window (or, for a moment, on none of ours)
    // some time after the tick returned; the user clicking elsewhere moves it
    // to another window.
    const QWidget *active = QApplication::activeWindow();
    return m_raisedItself.isValid() && !m_raisedItself.hasExpired(SelfRaiseMs) &&
           (active == this || active == nullptr);
}

void AlertWindow::changeEvent(QEvent *event)
{
    FramelessWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_trayAvailable) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        minimized();
    }
}

void AlertWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Buttons outside a dialog answer only Space by themselves.
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget());
            button && button->isEnabled() && button->isVisible()) {
            button->animateClick();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (m_trayAvailable) {
            hideAndCloseDueList();
            return;
        }
        break;
    default:
        break;
    }
    FramelessWindow::keyPressEvent(event);
}

void AlertWindow::showDueList()
{
    m_cycle->showDueList();
    // Asked for by the user, so the window takes the focus.
    activateWindow();
}

void AlertWindow::trayActivated()
{
    showDueList();
}

void AlertWindow::navigated()
{
    showCurrentRow();
}

void AlertWindow::tickShown()
{
    const TickResult result = m_cycle->tickCurrent();
    if (!result.ok())
        m_prompts.warn(result.error);
}

void AlertWindow::setTimeChooser(TimeChooser chooser)
{
    m_chooseTime = std::move(chooser);
    m_putOffAtTime->setEnabled(bool(m_chooseTime));
}

void AlertWindow::putOffClick(PutOffChoice choice, QTime at)
{
    const TickResult result = m_cycle->putOffCurrent(choice, at);
    if (!result.ok()) {
        m_prompts.warn(result.error);
        return;
    }
    // Nothing left to show: the window goes to the tray until the next alert.
    if (result.outcome == TickResult::Outcome::PutOff && m_cycle->dueList().isEmpty() &&
        m_trayAvailable)
        hideAndCloseDueList();
}

void AlertWindow::putOffAtChosenTime()
{
    if (!m_chooseTime || !m_cycle->dueList().hasCurrent())
        return;
    // The reminder is named by ID: a tick may re-read the list meanwhile.
    const qint64 id = m_cycle->dueList().current().id;
    const QRect anchor(m_putOffButton->mapToGlobal(QPoint(0, 0)), m_putOffButton->size());
    const DateTime now = m_clock.now();
    m_chooseTime(anchor, QTime(now.hour(), now.minute()), [this, id](QTime at) {
        if (m_cycle->dueList().locate(id))
            putOffClick(PutOffChoice::AtTime, at);
        else
            m_cycle->putOff(id, PutOffChoice::AtTime, at);
    });
}

void AlertWindow::placeRelative(QWidget *window, WindowKind kind)
{
    if (!window)
        return;
    if (block()) {
        block()->placeBeforeShow(window, kind);
        return;
    }
    const QRect me = frameGeometry();
    const QSize other = window->frameGeometry().size();
    switch (kind) {
    case WindowKind::Editor:
        if (!window->isVisible())
            window->move(me.left(), me.top() + me.height() + 1);
        break;
    case WindowKind::Calendar:
        window->move(me.left() + me.width() + 1, me.top() + me.height() + 1);
        break;
    case WindowKind::Options:
        window->move(me.left() + me.width() + 1, me.top());
        break;
    default: // centred on the bottom-right corner
        window->move(me.left() + me.width() - other.width() / 2 + 1,
                     me.top() + me.height() - other.height() / 2 + 1);
        break;
    }
}

void AlertWindow::openEditor()
{
    if (!m_editor || m_editor->isEditorShown())
        return;
    QWidget *window = m_editor->editorWindow();
    if (!window)
        return;
    placeRelative(window, WindowKind::Editor);
    m_editor->openEditor();
}

void AlertWindow::openCalendar()
{
    if (!m_calendar || !m_showCalendar)
        return;
    placeRelative(m_calendar(), WindowKind::Calendar);
    m_showCalendar();
}

void AlertWindow::openOptions()
{
    if (!m_options || !m_showOptions)
        return;
    placeRelative(m_options(), WindowKind::Options);
    m_showOptions();
}

void AlertWindow::openAbout()
{
    if (!m_about || !m_showAbout)
        return;
    QWidget *about = m_about();
    placeRelative(about, WindowKind::About);
    if (!about->isVisible())
        m_showAbout();
    about->raise();
    about->activateWindow();
}

QUrl AlertWindow::manualUrl() const
{
    return QUrl::fromLocalFile(m_settings.programFolder() + QStringLiteral("/help/intro.html"));
}

QUrl AlertWindow::sitePageUrl() const
{
    const QUrl site = m_site ? m_site() : m_settings.siteAddress();
    return Settings::programPage(site);
}

void AlertWindow::openUrl(const QUrl &url, const QString &failure)
{
    if (m_openUrl) {
        if (!m_openUrl(url))
            reportOpenFailure(failure);
        return;
    }
    openWithDesktop(url, this, [this, failure] { reportOpenFailure(failure); });
}

void AlertWindow::reportOpenFailure(const QString &failure)
{
    m_cycle->showMessage(failure);
    // From the tray menu the message line cannot be seen.
    if (!isVisible() && m_tray->isVisible())
        showBalloon(failure, true);
}

void AlertWindow::openManual()
{
    const QUrl url = manualUrl();
    if (!QFileInfo::exists(url.toLocalFile())) {
        reportOpenFailure(
            tr("Manuale non trovato: help/intro.html manca nella cartella del programma."));
        return;
    }
    openUrl(url, tr("Nessun programma ha potuto aprire il manuale."));
}

void AlertWindow::openSite()
{
    const QUrl url = sitePageUrl();
    if (!url.isValid()) {
        reportOpenFailure(Settings::badSiteMessage());
        return;
    }
    openUrl(url, tr("Nessun programma ha potuto aprire il sito Internet."));
}

void AlertWindow::quitProgram()
{
    m_quitting = true;
    close();
}

void AlertWindow::closeEvent(QCloseEvent *event)
{
    // A close that is not "Esci" comes from the window manager (Alt+F4, the
    // taskbar): it must not end every future alert without a word.
    if (!m_quitting) {
        if (m_trayAvailable) {
            event->ignore();
            minimized();
            return;
        }
        if (!MessageBox::question(this,
                                  tr("Chiudere Kelvarin? Gli avvisi non verranno più mostrati."))) {
            event->ignore();
            return;
        }
        m_quitting = true;
    }
    m_tray->hide();
    FramelessWindow::closeEvent(event);
    Q_EMIT closed();
}

void AlertWindow::compactDatabase()
{
    m_maintenance.compact();
}

void AlertWindow::purgeTickedOneOffs()
{
    if (m_maintenance.purgeTickedOneOffs())
        openEditor();
}

} // namespace kelvarin
