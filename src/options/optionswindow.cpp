/*
 * Builds the options window's six tabs, shows the settings in their controls and takes the user's
 * edits back. An edit goes from a control's signal through push() into Settings at once, and the
 * file is written when the window closes; changes made elsewhere come back through load(). Two
 * flags keep these paths apart: m_loading stops the filling of controls from being stored, and
 * m_pushing stops an edit made here from reloading them. The update service, the synchronisation
 * and the start at login are attached after construction, so the handlers also work without them.
 */
#include "options/optionswindow.h"

#include "settings/settings.h"
#include "shell/focusmark.h"
#include "shell/layout.h"
#include "shell/messagebox.h"
#include "shell/rangenote.h"
#include "shell/windowblock.h"
#include "sync/syncservice.h"
#include "update/updateservice.h"

#include <QApplication>
#include <QComboBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>

#include <algorithm>

namespace kelvarin {

namespace {

// Returns the widget with its own type, so that a control can be created, named and stored in one
// expression.
template <typename W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Boxes and labels are as wide as the layout says, or as their text needs on
// this desktop's font; a text that would run past `right` gets a smaller font
// (down to 9 pixels) instead of being cut.
void placeText(QWidget *w, int x, int y, int width = 0, int height = 0, int right = 345)
{
    QFont f = w->font();
    // The size hint is asked again after each step, as it follows the font. A font sized in points
    // has a pixelSize() of -1 and is left as it is, and a text still too wide at 9 pixels runs
    // past the edge.
    while (x + w->sizeHint().width() > right && f.pixelSize() > 9) {
        f.setPixelSize(f.pixelSize() - 1);
        w->setFont(f);
    }
    const QSize hint = w->sizeHint();
    // The given width and height are minimums; a longer text widens the control.
    w->setGeometry(x, y, std::max(width, hint.width()), std::max(height, hint.height()));
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text, int x, int y,
                    int width = 0)
{
    auto *b = named(new QCheckBox(text, parent), name);
    // With no right edge given, the text may reach x 345, where the panels of the pages (4 + 341)
    // end too.
    placeText(b, x, y, width, 17);
    return b;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *l = named(new QLabel(text, parent), name);
    placeText(l, x, y);
    return l;
}

QLineEdit *lineEdit(QWidget *parent, const char *name, QRect geometry)
{
    auto *e = named(new QLineEdit(parent), name);
    e->setGeometry(geometry);
    return e;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *b = named(new QPushButton(text, parent), name);
    b->setGeometry(geometry);
    // In a dialog Enter can press an auto-default button; switched off, Enter in a field does not
    // open a file chooser or start a search.
    b->setAutoDefault(false);
    return b;
}

QFrame *panel(QWidget *parent, const char *name, QRect geometry)
{
    auto *f = named(new QFrame(parent), name);
    f->setFrameStyle(QFrame::Panel | QFrame::Raised);
    f->setGeometry(geometry);
    return f;
}

// A titled group of radio buttons; the button's id is its index, which is
// also the stored value.
QGroupBox *radioGroup(QWidget *parent, const char *name, const QString &title,
                      const QStringList &items, QRect geometry, int columns, QButtonGroup *&group)
{
    auto *box = named(new QGroupBox(title, parent), name);
    box->setGeometry(geometry);
    // The title gets a smaller font when this desktop's would cut it; the
    // choices keep the window's.
    QFont titleFont = parent->font();
    // Measured with 12 pixels to spare; as in placeText, the loop ends at 9 pixels even if the
    // title is still too long.
    while (QFontMetrics(titleFont).horizontalAdvance(title) + 12 > geometry.width() &&
           titleFont.pixelSize() > 9)
        titleFont.setPixelSize(titleFont.pixelSize() - 1);
    box->setFont(titleFont);
    // The box owns the group; the caller's pointer only refers to it and is valid as long as the
    // box is.
    group = new QButtonGroup(box);
    // Rounded up: three items in one column take three rows, two items in two columns take one.
    const int rows = (int(items.size()) + columns - 1) / columns;
    const int columnWidth = (geometry.width() - 16) / columns;
    const int top = QFontMetrics(titleFont).height() + 2;
    // Rows are 17 pixels apart unless the box is too low for that. In a box 69 high with a title
    // font 16 high, top is 18 and three rows get (69 - 18 - 2) / 3 = 16 pixels each.
    const int step = std::min(17, (geometry.height() - top - 2) / rows);
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items.at(i), box);
        b->setObjectName(QString::fromLatin1(name) + u'_' + QString::number(i));
        // Set explicitly, because the button would otherwise inherit the box's font, which may
        // have been made smaller for the title.
        b->setFont(parent->font());
        // Items run down the first column before the second begins.
        const int col = i / rows;
        const int row = i % rows;
        placeText(b, 8 + col * columnWidth, top + row * step, columnWidth, step,
                  8 + (col + 1) * columnWidth);
        // As the index is what gets stored, changing the order of the items would change the
        // meaning of values already saved.
        group->addButton(b, i);
    }
    return box;
}

// A tab bar's style with less room on either side of each title.
class CompactTabs final : public QProxyStyle
{
public:
    explicit CompactTabs(int space) : m_space(space) {}
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        // Other measures pass through unchanged, so only the room around the tab titles differs.
        return metric == PM_TabBarTabHSpace ? m_space
                                            : QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int m_space;
};

// An id without a button leaves the present choice alone, so a stored value outside the group's
// range selects nothing new.
void checkId(QButtonGroup *group, int id)
{
    if (QAbstractButton *b = group->button(id))
        b->setChecked(true);
}

} // namespace

OptionsWindow::OptionsWindow(Settings &settings, QWidget *parent)
    : FramelessWindow(WindowKind::Options, parent), m_settings(settings)
{
    setObjectName(QStringLiteral("Opzioni"));
    setWindowTitle(tr("Kelvarin - Opzioni"));
    setFixedSize(Width, Height);
    // Set before any control exists: the pages inherit this font, and placeText measures their
    // texts with it.
    setFont(layoutFont(11));

    m_pages = named(new QTabWidget(this), "PageControl1");
    m_pages->setGeometry(7, 7, 356, 246);
    const std::array<std::pair<const char *, QString>, 6> pages = {{
        {"TabSheet1", tr("Avvisi")},
        {"TabSheet2", tr("Backup")},
        {"TabSheet3", tr("Aggiornamenti")},
        {"TabSheet4", tr("Calendario")},
        {"TabSheet5", tr("Varie")},
        {"TabSheet6", tr("Sincronizzazione")},
    }};
    std::array<QWidget *, 6> sheets{};
    for (size_t i = 0; i < pages.size(); ++i) {
        // Made without a parent because addTab hands the page to the tab widget, which owns it
        // from then on.
        sheets[i] = named(new QWidget, pages[i].first);
        m_pages->addTab(sheets[i], pages[i].second);
    }
    // Every tab in view, without scroll arrows, whatever this desktop's font:
    // first less room around the titles, then a smaller font.
    QTabBar *tabs = m_pages->tabBar();
    if (const int excess = tabs->sizeHint().width() - (m_pages->width() - 4); excess > 0) {
        const int space = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        // Rounded up so that the tabs together give back enough: an excess of 20 pixels over six
        // tabs takes 4 from each, 24 in all.
        const int less = (excess + tabs->count() - 1) / tabs->count();
        // At least 8 pixels stay around a title, so some excess can remain for the font loop below
        // to remove.
        auto *compact = new CompactTabs(std::max(8, space - less));
        // setStyle does not take ownership; as a child of the tab bar the style is deleted with
        // it.
        compact->setParent(tabs);
        tabs->setStyle(compact);
    }
    QFont tabFont = tabs->font();
    while (tabs->sizeHint().width() > m_pages->width() - 4 && tabFont.pixelSize() > 9) {
        tabFont.setPixelSize(tabFont.pixelSize() - 1);
        tabs->setFont(tabFont);
    }
    // The sheets follow the order of the pages array. connectControls counts on the updates page
    // being index 2.
    buildAvvisi(sheets[0]);
    buildBackup(sheets[1]);
    buildAggiornamenti(sheets[2]);
    buildCalendario(sheets[3]);
    buildVarie(sheets[4]);
    buildSincronizzazione(sheets[5]);

    m_okButton = button(this, "Button4", tr("&OK"), QRect(304, 259, 59, 25));
    // The button only closes the window. Saving happens in closeEvent, so closing by other means
    // stores the options too.
    connect(m_okButton, &QPushButton::clicked, this, &QWidget::close);
    new FocusMark(this);

    // The values go in before the signals are connected, so the first filling reaches no handler.
    load();
    connectControls();
    // The window is the connection's context, so the connection ends when the window is destroyed.
    connect(&m_settings, &Settings::changed, this, [this] {
        // A change made here is already shown; one from elsewhere (a fresh
        // read, the corrections at close) is loaded into the controls.
        if (!m_pushing)
            load();
    });
    applyEnabling();
}

OptionsWindow::~OptionsWindow() = default;

void OptionsWindow::buildAvvisi(QWidget *page)
{
    m_soundBox = checkBox(page, "CheckBox1", tr("Abilita avviso acustico"), 4, 3, 145);
    m_soundPanel = panel(page, "Panel1", QRect(4, 26, 341, 111));
    label(m_soundPanel, "Label1", tr("Avviso acustico personalizzato"), 8, 8);
    m_alertSoundEdit = lineEdit(m_soundPanel, "Edit1", QRect(8, 27, 289, 21));
    m_alertSoundButton =
        button(m_soundPanel, "Button1", QStringLiteral("..."), QRect(303, 27, 25, 21));
    label(m_soundPanel, "Label2", tr("Avviso acustico personalizzato funzione snooze"), 8, 54);
    m_snoozeSoundEdit = lineEdit(m_soundPanel, "Edit2", QRect(8, 73, 289, 21));
    m_snoozeSoundButton =
        button(m_soundPanel, "Button2", QStringLiteral("..."), QRect(303, 72, 25, 21));

    m_snoozeBox = checkBox(page, "CheckBox2", tr("Abilita funzione snooze"), 4, 143, 154);
    m_snoozePanel = panel(page, "Panel2", QRect(4, 166, 341, 37));
    m_intervalButton = named(new QRadioButton(tr("Ripeti ogni"), m_snoozePanel), "RadioButton1");
    // The text may reach x 78, where the minutes box would start; if it cannot shrink that far,
    // the box moves right instead.
    placeText(m_intervalButton, 6, 8, 0, 17, 78);
    // The number is shown as plain digits because the file stores that text.
    m_minutesBox = named(new QSpinBox(m_snoozePanel), "UpDown1");
    m_minutesBox->setRange(Settings::MinSnoozeMinutes, Settings::MaxSnoozeMinutes);
    m_minutesBox->setSingleStep(5);
    m_minutesBox->setGroupSeparatorShown(false);
    // The minutes may also be typed; a number out of range is said at once.
    if (auto *minutes = m_minutesBox->findChild<QLineEdit *>()) {
        minutes->setObjectName(QStringLiteral("Edit3"));
        new RangeNote(minutes, Settings::MinSnoozeMinutes, Settings::MaxSnoozeMinutes);
    }
    m_minutesBox->setGeometry(std::max(78, m_intervalButton->geometry().right() + 2), 6, 51, 21);
    // Each control of this row starts from the right edge of the one before, so a wider font
    // pushes the row along without overlaps.
    QLabel *minuti =
        label(m_snoozePanel, "Label3", tr("minuti"), m_minutesBox->geometry().right() + 5, 10);
    m_timeOfDayButton =
        named(new QRadioButton(tr("Ripeti alle ore"), m_snoozePanel), "RadioButton2");
    m_snoozeTimeEdit = named(new QTimeEdit(m_snoozePanel), "DateTimePicker2");
    m_snoozeTimeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    // The row keeps the picker inside the panel: the second choice's text
    // takes what is left between "minuti" and the picker.
    const int pickerWidth = std::max(56, m_snoozeTimeEdit->sizeHint().width());
    // The picker ends at x 335, 6 pixels inside the panel's width of 341; a picker 60 wide starts
    // at 275.
    const int pickerLeft = 335 - pickerWidth;
    // The button starts at 175, further left if its text needs the room, but at least 10 pixels
    // after "minuti". With the picker at 275 and a button 110 wide it starts at 275 - 110 - 2 =
    // 163, provided "minuti" ends by 153.
    const int secondLeft =
        std::max(minuti->geometry().right() + 10,
                 std::min(175, pickerLeft - m_timeOfDayButton->sizeHint().width() - 2));
    placeText(m_timeOfDayButton, secondLeft, 8, 0, 17, pickerLeft - 2);
    m_snoozeTimeEdit->setGeometry(std::max(pickerLeft, m_timeOfDayButton->geometry().right() + 2),
                                  6, pickerWidth, 21);
    // One choice in the panel: the two buttons exclude each other.
    auto *snoozeChoice = new QButtonGroup(m_snoozePanel);
    // No ids are given here: the handlers follow each button's own toggled signal.
    snoozeChoice->addButton(m_intervalButton);
    snoozeChoice->addButton(m_timeOfDayButton);
}

void OptionsWindow::buildBackup(QWidget *page)
{
    m_backupBox = checkBox(page, "CheckBox3", tr("Abilita backup automatico"), 4, 3, 313);
    // The folder field and its button are children of the panel, so their positions count from its
    // corner and not from the page's.
    m_backupPanel = panel(page, "Panel3", QRect(4, 26, 341, 71));
    label(m_backupPanel, "Label4", tr("Destinazione"), 8, 13);
    m_backupFolderEdit = lineEdit(m_backupPanel, "Edit4", QRect(8, 32, 289, 21));
    m_backupFolderButton =
        button(m_backupPanel, "Button3", QStringLiteral("..."), QRect(303, 32, 25, 21));
}

void OptionsWindow::buildAggiornamenti(QWidget *page)
{
    m_updatesBox =
        checkBox(page, "CheckBox4",
                 tr("Cerca aggiornamenti al programma quando si è connessi a Internet"), 4, 3, 340);
    m_forceConnectBox =
        checkBox(page, "CheckBox5", tr("Se disconnesso, connetti automaticamente"), 24, 26, 257);
    // The order of the choices is the stored update mode: 0 only warns, 1 downloads, 2 downloads
    // and installs.
    m_modeGroup =
        radioGroup(page, "RadioGroup1", tr("Se viene trovato un aggiornamento:"),
                   {tr("Avvisa soltanto"), tr("Scarica l'aggiornamento, ma non installare"),
                    tr("Scarica ed installa l'aggiornamento")},
                   QRect(4, 45, 247, 69), 1, m_modes);
    m_searchButton = button(page, "Button6", tr("&Cerca"), QRect(257, 49, 88, 30));
    m_installButton = button(page, "Button7", tr("Installa"), QRect(257, 83, 88, 30));
    // Hidden until refreshInstall finds that the service has something to install.
    m_installButton->hide();
    label(page, "Label5", tr("Directory per il download degli aggiornamenti:"), 4, 119);
    m_downloadDirEdit = lineEdit(page, "Edit5", QRect(3, 138, 311, 21));
    m_downloadDirButton = button(page, "Button5", QStringLiteral("..."), QRect(320, 138, 25, 21));
    // The ids are stored as the connection type, which OptionsEnabling compares with Modem and
    // ProxyLan; the order here must agree with those constants.
    m_connectionGroup =
        radioGroup(page, "RadioGroup2", tr("Ci si connette a Internet tramite:"),
                   {tr("Modem"), tr("Proxy/LAN")}, QRect(4, 165, 177, 49), 2, m_connections);
    label(page, "Label6", tr("User"), 192, 175);
    m_user = lineEdit(page, "User", QRect(245, 172, 100, 21));
    label(page, "Label7", tr("Password"), 192, 198);
    m_password = lineEdit(page, "Password", QRect(245, 194, 100, 21));
    m_password->setEchoMode(QLineEdit::Password);
    // The style sheet property takes a Unicode code point, and 42 is the asterisk.
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    // Off until applyEnabling finds the updates switched on and the proxy connection chosen.
    m_user->setEnabled(false);
    m_password->setEnabled(false);
}

void OptionsWindow::buildCalendario(QWidget *page)
{
    // This choice also reaches the synchronisation, as syncConfigOf passes it on.
    m_saturdayBox =
        checkBox(page, "CheckBox6", tr("Considera il Sabato come giorno festivo"), 4, 11);
    m_moonBox = checkBox(page, "CheckBox7", tr("Mostra fasi lunari"), 4, 34);
    m_summaryBox = checkBox(page, "CheckBox9", tr("Mostra riepilogo appuntamenti"), 4, 57);
}

void OptionsWindow::buildVarie(QWidget *page)
{
    // The stored values are 0 for always, 1 for only when the day is not empty and 2 for never.
    m_agendaGroup = radioGroup(page, "RadioGroup3", tr("All'avvio:"),
                               {tr("Mostra sempre l'agenda della giornata"),
                                tr("Mostra l'agenda della giornata soltanto se non è vuota"),
                                tr("Non mostrare mai l'agenda della giornata")},
                               QRect(4, 3, 341, 71), 1, m_agenda);
    m_insideScreenBox = checkBox(page, "CheckBox10", tr("Finestre sempre dentro lo schermo"), 4, 80);
    m_highContrastBox = checkBox(page, "CheckBox11", tr("Colori ad alto contrasto"), 4, 103);
    m_desktopNotificationsBox = checkBox(page, "CheckBox12", tr("Notifiche del desktop"), 4, 126);
    // This box has no value in Settings: its state is read and written through the functions given
    // to setStartAtLogin, which also enables it.
    m_startAtLoginBox = checkBox(page, "CheckBox13", tr("Avvia Kelvarin all'accesso"), 4, 149);
    // Without a way to write the entry the box would promise what cannot happen.
    m_startAtLoginBox->setEnabled(false);
}

void OptionsWindow::buildSincronizzazione(QWidget *page)
{
    auto buddy = [](QLabel *l, QWidget *w) { l->setBuddy(w); };
    QLabel *serverLabel = label(page, "LabelServer", tr("&Indirizzo del server CalDAV"), 4, 4);
    m_syncServer = lineEdit(page, "EditServer", QRect(4, 20, 341, 21));
    m_syncServer->setPlaceholderText(QStringLiteral("https://host/remote.php/dav"));
    buddy(serverLabel, m_syncServer);
    QLabel *userLabel = label(page, "LabelUtente", tr("&Utente"), 4, 50);
    // Fields start after their labels, as wide as this desktop's font makes them.
    const int userLeft = std::max(60, userLabel->geometry().right() + 4);
    // The right edge stays at 170 while the left follows the label: a label 60 wide at x 4 ends at
    // 63, so the field starts at 67 and is 103 wide.
    m_syncUser = lineEdit(page, "EditUtente", QRect(userLeft, 47, 170 - userLeft, 21));
    buddy(userLabel, m_syncUser);
    QLabel *passwordLabel = label(page, "LabelPasswordSync", tr("&Password"), 180, 50);
    m_syncPassword = lineEdit(page, "EditPasswordSync", QRect(240, 47, 105, 21));
    // Shown only as dots, as the proxy password is.
    m_syncPassword->setEchoMode(QLineEdit::Password);
    m_syncPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    buddy(passwordLabel, m_syncPassword);

    QLabel *calendarLabel = label(page, "LabelCalendario", tr("&Calendario"), 4, 78);
    // An entry's text is for the user; the path that gets stored travels as its item data.
    m_syncCalendar = named(new QComboBox(page), "ComboCalendario");
    const int calendarLeft = std::max(60, calendarLabel->geometry().right() + 4);
    m_syncCalendar->setGeometry(calendarLeft, 75, 250 - calendarLeft, 21);
    buddy(calendarLabel, m_syncCalendar);
    m_findCalendars = button(page, "ButtonCercaCalendari", tr("C&erca"), QRect(256, 75, 89, 21));
    m_createCalendar = button(page, "ButtonCreaCalendario", tr("Crea calendario &Kelvarin"),
                              QRect(calendarLeft, 100, 250 - calendarLeft, 23));

    QLabel *everyLabel = label(page, "LabelOgni", tr("Sincronizza &ogni"), 4, 133);
    m_syncMinutes = named(new QSpinBox(page), "SpinMinuti");
    m_syncMinutes->setRange(0, key::kMaxSyncMinutes);
    m_syncMinutes->setGroupSeparatorShown(false);
    m_syncMinutes->setGeometry(std::max(100, everyLabel->geometry().right() + 4), 130, 56, 21);
    buddy(everyLabel, m_syncMinutes);
    label(page, "LabelMinuti", tr("minuti"), m_syncMinutes->geometry().right() + 5, 133);
    m_syncMinutes->setToolTip(tr("0: solo all'avvio, dopo ogni modifica e a richiesta"));

    m_syncNow = button(page, "ButtonSincronizza", tr("&Sincronizza ora"), QRect(4, 158, 110, 25));
    m_syncState = named(new QLabel(page), "LabelEsito");
    m_syncState->setGeometry(4, 186, 341, 30);
    m_syncState->setWordWrap(true);
    // The state text can take up more than one line, so it wraps and starts at the top of its
    // area.
    m_syncState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Usable without a service (tests of the other pages): the buttons say so.
    for (QPushButton *b : {m_findCalendars, m_createCalendar, m_syncNow})
        b->setEnabled(false);
}

// Takes the values as they are at the moment of the call; an edit made afterwards needs a new
// config to reach the service.
SyncConfig OptionsWindow::syncConfigOf(const Settings &settings)
{
    SyncConfig c;
    c.server = settings.syncServer();
    c.user = settings.syncUser();
    c.password = settings.syncPassword();
    c.calendar = settings.syncCalendar();
    c.minutes = settings.syncMinutes();
    c.saturdayIsHoliday = settings.saturdayHoliday();
    return c;
}

// The service is not owned and must outlive its use here, since the pointer is never cleared. Call
// this once per window: a second call would connect the signals again and run every handler twice.
void OptionsWindow::attachSync(SyncService &service)
{
    m_sync = &service;
    for (QPushButton *b : {m_findCalendars, m_createCalendar, m_syncNow})
        b->setEnabled(true);
    m_syncState->setText(service.lastResult());
    // A new result also ends the busy state, so the cursor and the buttons come back even if it
    // was not a search that finished.
    connect(&service, &SyncService::lastResultChanged, this, [this](const QString &text) {
        setSyncBusy(false, text);
    });
    connect(&service, &SyncService::calendarsFound, this,
            [this](const QList<DavCalendar> &found, const QString &error) {
                // On an error the list of calendars is left as it was; only the state text
                // changes.
                if (!error.isEmpty()) {
                    setSyncBusy(false, tr("Ricerca dei calendari non riuscita: %1").arg(error));
                    return;
                }
                QList<std::pair<QString, QString>> calendars;
                // A calendar without a display name is listed by its path, so that no entry is
                // blank.
                for (const DavCalendar &c : found)
                    calendars.append({c.displayName.isEmpty() ? c.url.path() : c.displayName,
                                      c.url.path()});
                // Called for an empty result too: the list then keeps the default entry and the
                // calendar chosen before.
                showCalendars(calendars);
                setSyncBusy(false, found.isEmpty()
                                       ? tr("Nessun calendario sul server: crearne uno con "
                                            "\"Crea calendario Kelvarin\".")
                                       : tr("Calendari trovati: %1.").arg(found.size()));
            });
    connect(&service, &SyncService::calendarMade, this,
            [this](const DavCalendar &made, const QString &error) {
                if (!error.isEmpty()) {
                    setSyncBusy(false, tr("Creazione del calendario non riuscita: %1").arg(error));
                    return;
                }
                // Chosen first, so that the list shows it as the choice.
                push([&] { m_settings.setSyncCalendar(made.url.path()); });
                // The list is rebuilt with the default entry and the new calendar; entries from an
                // earlier search are dropped.
                showCalendars({{made.displayName, made.url.path()}});
                setSyncBusy(false, tr("Creato il calendario \"%1\" (%2).")
                                       .arg(made.displayName, made.url.path()));
            });
    connect(&service, &SyncService::confirmationNeeded, this, [this](const QString &question) {
        // The busy state ends before the question opens, so the user does not answer it under a
        // busy cursor.
        setSyncBusy(false, m_sync->lastResult());
        // The service may ask while this window is hidden; the question then has no parent window.
        if (MessageBox::question(isVisible() ? this : nullptr, tr("Kelvarin"),
                                 question + QStringLiteral("\n\n") + tr("Procedere comunque?")))
            m_sync->syncConfirmed();
    });
    connect(m_findCalendars, &QPushButton::clicked, this, &OptionsWindow::findCalendars);
    connect(m_createCalendar, &QPushButton::clicked, this, &OptionsWindow::createCalendar);
    connect(m_syncNow, &QPushButton::clicked, this, &OptionsWindow::syncNow);
}

// A second request is ignored until the first is answered, as the answer's handler is what clears
// m_syncBusy.
void OptionsWindow::findCalendars()
{
    if (!m_sync || m_syncBusy)
        return;
    // Set before the request, so that an answer arriving during the call itself still finds the
    // busy state to clear.
    setSyncBusy(true, tr("Ricerca dei calendari in corso..."));
    m_sync->findCalendars(syncConfigOf(m_settings));
}

void OptionsWindow::createCalendar()
{
    if (!m_sync || m_syncBusy)
        return;
    setSyncBusy(true, tr("Creazione del calendario in corso..."));
    // The answer comes back through calendarMade, which also selects the new calendar.
    m_sync->createCalendar(syncConfigOf(m_settings));
}

// Does not enter the busy state: the button stays enabled and the result replaces the text through
// lastResultChanged.
void OptionsWindow::syncNow()
{
    if (!m_sync)
        return;
    if (m_settings.syncServer().isEmpty()) {
        m_syncState->setText(tr("Inserire l'indirizzo del server."));
        return;
    }
    // The options as they stand in the window, saved or not yet.
    m_sync->setConfig(syncConfigOf(m_settings));
    // Written before the start, so that a result reported at once is not covered by this text.
    m_syncState->setText(tr("Sincronizzazione in corso..."));
    m_sync->syncNow();
}

void OptionsWindow::showCalendars(const QList<std::pair<QString, QString>> &calendars)
{
    // Clearing and refilling the box changes its index; without the flag that would store the
    // default entry's empty path over the user's choice.
    m_loading = true;
    const QString chosen = m_settings.syncCalendar();
    m_syncCalendar->clear();
    // The default entry carries an empty path, the value that stands for no calendar chosen.
    m_syncCalendar->addItem(tr("(quello chiamato \"Kelvarin\")"), QString());
    // Two entries with one path would be the same choice, so the first name given for a path is
    // kept.
    for (const auto &[name, path] : calendars)
        if (m_syncCalendar->findData(path) < 0)
            m_syncCalendar->addItem(name, path);
    // A calendar chosen before stays in the list, even if not found now.
    if (!chosen.isEmpty() && m_syncCalendar->findData(chosen) < 0)
        m_syncCalendar->addItem(chosen, chosen);
    // findData gives -1 for a path that is not listed, which becomes 0, the default entry.
    m_syncCalendar->setCurrentIndex(std::max(0, m_syncCalendar->findData(chosen)));
    // Cleared and not restored to its earlier value, so a caller that is loading must have
    // finished first, as load() has.
    m_loading = false;
}

void OptionsWindow::setSyncBusy(bool busy, const QString &text)
{
    // Qt stacks override cursors, and each one set needs one restore. Acting only on a change
    // keeps them paired: two results in a row restore the cursor once.
    if (busy != m_syncBusy) {
        m_syncBusy = busy;
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
        m_findCalendars->setEnabled(!busy);
        m_createCalendar->setEnabled(!busy);
    }
    // Outside the test above, because the text can change while the state stays the same.
    m_syncState->setText(text);
}

// Runs the change at once, so callers may capture their locals by reference. While the controls
// are being filled it does nothing; otherwise m_pushing tells the handler of Settings::changed
// that the controls already show the new value.
void OptionsWindow::push(const std::function<void()> &change)
{
    if (m_loading)
        return;
    m_pushing = true;
    change();
    m_pushing = false;
}

void OptionsWindow::connectControls()
{
    // The handlers capture this reference, which names the Settings object and not a local copy.
    // They stay valid after this function returns, as long as that object outlives the window.
    Settings &s = m_settings;
    auto onToggle = [this](QAbstractButton *b, std::function<void(bool)> set) {
        connect(b, &QAbstractButton::toggled, this, [this, set](bool on) {
            push([&] { set(on); });
            // Skipped while loading, since load() brings the enabling up to date once at its end.
            if (!m_loading)
                applyEnabling();
        });
    };
    // No control is enabled by the contents of a text field, so these edits need no applyEnabling.
    auto onText = [this](QLineEdit *e, std::function<void(const QString &)> set) {
        connect(e, &QLineEdit::textChanged, this,
                [this, set](const QString &text) { push([&] { set(text); }); });
    };
    auto onChoice = [this](QButtonGroup *g, std::function<void(int)> set) {
        // A new choice raises the signal twice, for the button left and for the one taken; only
        // the second is stored.
        connect(g, &QButtonGroup::idToggled, this, [this, set](int id, bool on) {
            if (!on)
                return;
            push([&] { set(id); });
            if (!m_loading)
                applyEnabling();
        });
    };

    onToggle(m_soundBox, [&s](bool on) { s.setSoundOn(on); });
    onText(m_alertSoundEdit, [&s](const QString &t) { s.setAudioFile(t); });
    onText(m_snoozeSoundEdit, [&s](const QString &t) { s.setSnoozeFile(t); });
    onToggle(m_snoozeBox, [&s](bool on) { s.setSnoozeOn(on); });
    // Both radio buttons report a change of mode. Going from the interval to the time of day, the
    // first reports off and is ignored here, and the second stores TimeOfDay.
    onToggle(m_intervalButton, [&s](bool on) {
        if (on)
            s.setSnoozeMode(SnoozeMode::Interval);
    });
    onToggle(m_timeOfDayButton, [&s](bool on) {
        if (on)
            s.setSnoozeMode(SnoozeMode::TimeOfDay);
    });
    // The number does not decide what is enabled, so it is stored without applyEnabling.
    connect(m_minutesBox, &QSpinBox::valueChanged, this,
            [this](int minutes) { push([&] { m_settings.setSnoozeMinutes(minutes); }); });
    connect(m_snoozeTimeEdit, &QTimeEdit::timeChanged, this,
            [this](QTime time) { push([&] { m_settings.setSnoozeTime(time); }); });

    onToggle(m_backupBox, [&s](bool on) { s.setBackupOn(on); });
    onText(m_backupFolderEdit, [&s](const QString &t) { s.setBackupFolder(t); });

    onToggle(m_updatesBox, [&s](bool on) { s.setUpdatesOn(on); });
    // The timer follows the user's switch at once; checks already settled in
    // this session are the timer owner's to honour.
    connect(m_updatesBox, &QCheckBox::clicked, this, [this](bool on) {
        if (m_updates)
            m_updates->setUpdatesOn(on);
    });
    onToggle(m_forceConnectBox, [&s](bool on) { s.setForceConnect(on); });
    onChoice(m_modes, [&s](int mode) { s.setUpdateMode(mode); });
    onText(m_downloadDirEdit, [&s](const QString &t) { s.setDownloadDir(t); });
    onChoice(m_connections, [&s](int type) { s.setConnectionType(type); });
    onText(m_user, [&s](const QString &t) { s.setProxyUser(t); });
    onText(m_password, [&s](const QString &t) { s.setProxyPassword(t); });
    connect(m_searchButton, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->search();
        // The search may have brought up the update window, during which the button must be off.
        applyEnabling();
    });
    connect(m_installButton, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->install();
    });

    onToggle(m_saturdayBox, [&s](bool on) { s.setSaturdayHoliday(on); });
    onToggle(m_moonBox, [&s](bool on) { s.setMoonPhases(on); });
    onToggle(m_summaryBox, [&s](bool on) { s.setSummary(on); });
    onChoice(m_agenda, [&s](int choice) { s.setAgendaAtStart(choice); });
    onToggle(m_insideScreenBox, [&s](bool on) { s.setKeepInsideScreen(on); });
    onToggle(m_highContrastBox, [&s](bool on) { s.setHighContrast(on); });
    onToggle(m_desktopNotificationsBox, [&s](bool on) { s.setDesktopNotifications(on); });
    connect(m_startAtLoginBox, &QAbstractButton::toggled, this, [this](bool on) {
        // Skips the programmatic changes, from load(), setStartAtLogin and the correction below,
        // which must not write the desktop's entry.
        if (m_loading || !m_startAtLoginWrite)
            return;
        QString error;
        if (m_startAtLoginWrite(on, &error))
            return;
        // The box shows what the desktop will do, not what was asked.
        m_loading = true;
        // Reads the real state back where it can, and otherwise returns to the value before the
        // click. m_loading keeps this change from starting another write.
        m_startAtLoginBox->setChecked(m_startAtLoginRead ? m_startAtLoginRead() : !on);
        m_loading = false;
        MessageBox::warning(this, tr("Kelvarin"), error);
    });

    onText(m_syncServer, [&s](const QString &t) { s.setSyncServer(t); });
    onText(m_syncUser, [&s](const QString &t) { s.setSyncUser(t); });
    onText(m_syncPassword, [&s](const QString &t) { s.setSyncPassword(t); });
    connect(m_syncCalendar, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An empty combo box reports index -1, which has no path to store.
        if (index >= 0)
            push([&] { m_settings.setSyncCalendar(m_syncCalendar->itemData(index).toString()); });
    });
    connect(m_syncMinutes, &QSpinBox::valueChanged, this,
            [this](int minutes) { push([&] { m_settings.setSyncMinutes(minutes); }); });

    connect(m_alertSoundButton, &QPushButton::clicked, this, &OptionsWindow::chooseAlertSound);
    connect(m_snoozeSoundButton, &QPushButton::clicked, this, &OptionsWindow::chooseSnoozeSound);
    connect(m_backupFolderButton, &QPushButton::clicked, this, &OptionsWindow::chooseBackupFolder);
    connect(m_downloadDirButton, &QPushButton::clicked, this, &OptionsWindow::chooseDownloadFolder);

    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        // Index 2 is the updates page, the one with the install button.
        if (index == 2)
            refreshInstall();
    });
}

// Copies Settings into the controls. It can run at any time, also with the window hidden, and
// leaves a control's value alone only where the stored choice has no button.
void OptionsWindow::load()
{
    // From here on the signals of the controls are ignored; otherwise each value set would be
    // written back while the others were still old.
    m_loading = true;
    const Settings &s = m_settings;
    m_soundBox->setChecked(s.soundOn());
    m_alertSoundEdit->setText(s.audioFile());
    m_snoozeSoundEdit->setText(s.snoozeFile());
    m_snoozeBox->setChecked(s.snoozeOn());
    m_minutesBox->setValue(s.snoozeMinutes());
    m_snoozeTimeEdit->setTime(s.snoozeTime());
    (s.snoozeMode() == SnoozeMode::TimeOfDay ? m_timeOfDayButton : m_intervalButton)
        ->setChecked(true);
    m_backupBox->setChecked(s.backupOn());
    m_backupFolderEdit->setText(s.backupFolder());
    m_updatesBox->setChecked(s.updatesOn());
    m_forceConnectBox->setChecked(s.forceConnect());
    checkId(m_modes, s.updateMode());
    m_downloadDirEdit->setText(s.downloadDir());
    checkId(m_connections, s.connectionType());
    m_user->setText(s.proxyUser());
    m_password->setText(s.proxyPassword());
    m_saturdayBox->setChecked(s.saturdayHoliday());
    m_moonBox->setChecked(s.moonPhases());
    m_summaryBox->setChecked(s.summary());
    checkId(m_agenda, s.agendaAtStart());
    m_insideScreenBox->setChecked(s.keepInsideScreen());
    m_highContrastBox->setChecked(s.highContrast());
    m_desktopNotificationsBox->setChecked(s.desktopNotifications());
    // Asked again at each load, because the entry belongs to the desktop and not to Settings.
    if (m_startAtLoginRead)
        m_startAtLoginBox->setChecked(m_startAtLoginRead());
    m_syncServer->setText(s.syncServer());
    m_syncUser->setText(s.syncUser());
    m_syncPassword->setText(s.syncPassword());
    m_syncMinutes->setValue(s.syncMinutes());
    // Cleared before the calendar list is handled, as showCalendars sets and clears the same flag
    // itself.
    m_loading = false;
    // The list is rebuilt only when the stored calendar is not in it. Otherwise just the index
    // moves, so calendars found by a search survive a reload.
    if (m_syncCalendar->findData(s.syncCalendar()) < 0 || m_syncCalendar->count() == 0)
        showCalendars({});
    else
        m_syncCalendar->setCurrentIndex(m_syncCalendar->findData(s.syncCalendar()));
    applyEnabling();
}

// The service is not owned and its pointer is never cleared, so it must outlive the window's use
// of it. Like attachSync, it is meant for one call, as each call adds connections.
void OptionsWindow::attachUpdates(UpdateService &service)
{
    m_updates = &service;
    connect(&service, &UpdateService::searchEnabledChanged, this,
            [this](bool) { applyEnabling(); });
    connect(&service, &UpdateService::installAvailabilityChanged, this,
            [this](bool) { refreshInstall(); });
}

// Either function may be empty: without write the box stays disabled, and without read it shows as
// unchecked.
void OptionsWindow::setStartAtLogin(std::function<bool()> read,
                                    std::function<bool(bool, QString *)> write)
{
    m_startAtLoginRead = std::move(read);
    m_startAtLoginWrite = std::move(write);
    m_startAtLoginBox->setEnabled(bool(m_startAtLoginWrite));
    // Keeps setChecked from calling the write function that was just stored.
    m_loading = true;
    m_startAtLoginBox->setChecked(m_startAtLoginRead && m_startAtLoginRead());
    m_loading = false;
}

// Without a service no update window counts as visible, so the search button depends on the
// updates switch alone.
bool OptionsWindow::updateWindowVisible() const
{
    return m_updates && m_updates->isWindowVisible();
}

// Worked out afresh from Settings and not from the controls, so a handler must store its change
// before it calls applyEnabling.
OptionsEnabling OptionsWindow::enabling() const
{
    return OptionsEnabling::compute(OptionsEnabling::from(m_settings, updateWindowVisible()));
}

void OptionsWindow::applyEnabling()
{
    const OptionsEnabling e = enabling();
    // The list's type is spelled out because widgets of different classes do not let the compiler
    // deduce one.
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_soundPanel, m_alertSoundEdit, m_alertSoundButton,
                                          m_snoozeSoundEdit, m_snoozeSoundButton})
        w->setEnabled(e.sound);
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_snoozePanel, m_intervalButton, m_timeOfDayButton})
        w->setEnabled(e.snooze);
    // These two sit inside the snooze panel, and Qt keeps a child disabled while its parent is.
    // compute() allows either only with snooze on, so the panel is enabled whenever one of them
    // is.
    m_minutesBox->setEnabled(e.minutes);
    m_snoozeTimeEdit->setEnabled(e.time);
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_backupPanel, m_backupFolderEdit, m_backupFolderButton})
        w->setEnabled(e.backup);
    for (QWidget *w : std::initializer_list<QWidget *>{m_modeGroup, m_connectionGroup,
                                                       m_downloadDirEdit, m_downloadDirButton})
        w->setEnabled(e.updates);
    m_forceConnectBox->setEnabled(e.forceConnect);
    m_searchButton->setEnabled(e.search);
    m_user->setEnabled(e.proxy);
    m_password->setEnabled(e.proxy);
}

// The button is hidden rather than greyed when there is nothing to install, or no service to ask.
void OptionsWindow::refreshInstall()
{
    m_installButton->setVisible(m_updates && m_updates->installAvailable());
}

void OptionsWindow::showEvent(QShowEvent *event)
{
    FramelessWindow::showEvent(event);
    // Repeated at each showing, because the update window or an available update may have changed
    // while this window was hidden.
    applyEnabling();
    refreshInstall();
}

// The position of the alert window to be written with the options: its present place when the
// block of windows exists, otherwise the one already stored.
QPoint OptionsWindow::alertWindowPos() const
{
    if (block())
        return block()->place(WindowKind::Alert).topLeft();
    // Without the block the stored place is kept as it is.
    return m_settings.readAlertStartup(QRect(0, 0, 1024, 768)).pos;
}

void OptionsWindow::closeEvent(QCloseEvent *event)
{
    FramelessWindow::closeEvent(event);
    // With m_ending set the window closes without correcting or writing the options and without
    // emitting closed().
    if (m_ending)
        return;
    // What cannot work is switched off without a word; the user sees it the
    // next time the window opens.
    m_settings.correctBeforeClose();
    // Comes after the corrections so that the file gets the corrected values.
    const bool written = m_settings.writeAll(alertWindowPos());
    // The corrections may have changed the switch, so the service is told the final value.
    if (m_updates)
        m_updates->setUpdatesOn(m_settings.updatesOn());
    // Emitted whether or not the file could be written, and before the warning, which would hold
    // it back until the user answers.
    Q_EMIT closed();
    if (!written)
        MessageBox::warning(
            nullptr, tr("Kelvarin"),
            tr("Non è stato possibile salvare le opzioni nel file %1: %2.\n\nLe opzioni scelte "
               "restano in vigore fino alla chiusura del programma.")
                .arg(QDir::toNativeSeparators(m_settings.fileName()), m_settings.lastWriteError()));
}

void OptionsWindow::chooseAlertSound()
{
    // Only the field is filled: its textChanged signal, connected in connectControls, stores the
    // path. The other choosers work the same way.
    chooseWave(m_alertSoundEdit);
}

void OptionsWindow::chooseSnoozeSound()
{
    chooseWave(m_snoozeSoundEdit);
}

void OptionsWindow::chooseBackupFolder()
{
    chooseFolder(m_backupFolderEdit, tr("Seleziona la directory che ospiterà il backup dei dati"));
}

void OptionsWindow::chooseDownloadFolder()
{
    chooseFolder(m_downloadDirEdit, tr("Seleziona la directory per gli aggiornamenti"));
}

// Asks for a file until the user picks a wave file or cancels; cancelling leaves the field as it
// was.
void OptionsWindow::chooseWave(QLineEdit *field)
{
    // Our windows stay on top of everything; the dialog must come in front.
    BlockOffTop offTop(block());
    // Starts from the path in the field, so the dialog opens where the present sound is.
    QString start = field->text();
    for (;;) {
        const QString chosen =
            FileDialog::getOpenFileName(this, tr("Apri"), start, tr("Wave Files (*.wav *.WAV)"));
        if (chosen.isEmpty())
            return;
        const QFileInfo info(chosen);
        // Only wave files can be played: anything else asks again.
        if (info.suffix().compare(u"wav", Qt::CaseInsensitive) == 0) {
            // The suffix is what follows the last dot, compared without regard to case: ALARM.WAV
            // is taken, while tone.wav.mp3 asks again.
            field->setText(info.absoluteFilePath());
            return;
        }
        // The next round opens at the refused file, so the user does not have to find the folder
        // again.
        start = chosen;
    }
}

void OptionsWindow::chooseFolder(QLineEdit *field, const QString &title)
{
    // Held until the function returns, so it covers the whole time the dialog is open.
    BlockOffTop offTop(block());
    const QString current = field->text();
    // An empty field or a folder that no longer exists gives no place to start from, so the data
    // folder is used.
    const QString start = QFileInfo(current).isDir() ? current : m_settings.dataFolder();
    const QString chosen = FileDialog::getExistingDirectory(this, title, start);
    // Cancel leaves the field as the user had it.
    if (!chosen.isEmpty())
        field->setText(QDir::cleanPath(chosen));
}

} // namespace kelvarin
