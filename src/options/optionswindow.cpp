#include "options/optionswindow.h"

#include "settings/settings.h"
#include "shell/focusmark.h"
#include "shell/layout.h"
#include "shell/messagebox.h"
#include "shell/rangenote.h"
#include "shell/windowblock.h"
#include "update/updateservice.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>

#include <algorithm>

namespace kelvarin {

namespace {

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
    while (x + w->sizeHint().width() > right && f.pixelSize() > 9) {
        f.setPixelSize(f.pixelSize() - 1);
        w->setFont(f);
    }
    const QSize hint = w->sizeHint();
    w->setGeometry(x, y, std::max(width, hint.width()), std::max(height, hint.height()));
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text, int x, int y,
                    int width = 0)
{
    auto *b = named(new QCheckBox(text, parent), name);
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
    while (QFontMetrics(titleFont).horizontalAdvance(title) + 12 > geometry.width() &&
           titleFont.pixelSize() > 9)
        titleFont.setPixelSize(titleFont.pixelSize() - 1);
    box->setFont(titleFont);
    group = new QButtonGroup(box);
    const int rows = (int(items.size()) + columns - 1) / columns;
    const int columnWidth = (geometry.width() - 16) / columns;
    const int top = QFontMetrics(titleFont).height() + 2;
    const int step = std::min(17, (geometry.height() - top - 2) / rows);
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items.at(i), box);
        b->setObjectName(QString::fromLatin1(name) + u'_' + QString::number(i));
        b->setFont(parent->font());
        const int col = i / rows;
        const int row = i % rows;
        placeText(b, 8 + col * columnWidth, top + row * step, columnWidth, step,
                  8 + (col + 1) * columnWidth);
        group->addButton(b, i);
    }
    return box;
}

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
    setFont(layoutFont(11));

    m_pages = named(new QTabWidget(this), "PageControl1");
    m_pages->setGeometry(7, 7, 356, 246);
    const std::array<std::pair<const char *, QString>, 5> pages = {{
        {"TabSheet1", tr("Avvisi")},
        {"TabSheet2", tr("Backup")},
        {"TabSheet3", tr("Aggiornamenti")},
        {"TabSheet4", tr("Calendario")},
        {"TabSheet5", tr("Varie")},
    }};
    std::array<QWidget *, 5> sheets{};
    for (size_t i = 0; i < pages.size(); ++i) {
        sheets[i] = named(new QWidget, pages[i].first);
        m_pages->addTab(sheets[i], pages[i].second);
    }
    // Every tab in view, without scroll arrows, whatever this desktop's font.
    QTabBar *tabs = m_pages->tabBar();
    QFont tabFont = tabs->font();
    while (tabs->sizeHint().width() > m_pages->width() - 4 && tabFont.pixelSize() > 9) {
        tabFont.setPixelSize(tabFont.pixelSize() - 1);
        tabs->setFont(tabFont);
    }
    buildAvvisi(sheets[0]);
    buildBackup(sheets[1]);
    buildAggiornamenti(sheets[2]);
    buildCalendario(sheets[3]);
    buildVarie(sheets[4]);

    m_okButton = button(this, "Button4", tr("&OK"), QRect(304, 259, 59, 25));
    connect(m_okButton, &QPushButton::clicked, this, &QWidget::close);
    new FocusMark(this);

    load();
    connectControls();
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
    QLabel *minuti =
        label(m_snoozePanel, "Label3", tr("minuti"), m_minutesBox->geometry().right() + 5, 10);
    m_timeOfDayButton =
        named(new QRadioButton(tr("Ripeti alle ore"), m_snoozePanel), "RadioButton2");
    m_snoozeTimeEdit = named(new QTimeEdit(m_snoozePanel), "DateTimePicker2");
    m_snoozeTimeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    // The row keeps the picker inside the panel: the second choice's text
    // takes what is left between "minuti" and the picker.
    const int pickerWidth = std::max(56, m_snoozeTimeEdit->sizeHint().width());
    const int pickerLeft = 335 - pickerWidth;
    const int secondLeft =
        std::max(minuti->geometry().right() + 10,
                 std::min(175, pickerLeft - m_timeOfDayButton->sizeHint().width() - 2));
    placeText(m_timeOfDayButton, secondLeft, 8, 0, 17, pickerLeft - 2);
    m_snoozeTimeEdit->setGeometry(std::max(pickerLeft, m_timeOfDayButton->geometry().right() + 2),
                                  6, pickerWidth, 21);
    // One choice in the panel: the two buttons exclude each other.
    auto *snoozeChoice = new QButtonGroup(m_snoozePanel);
    snoozeChoice->addButton(m_intervalButton);
    snoozeChoice->addButton(m_timeOfDayButton);
}

void OptionsWindow::buildBackup(QWidget *page)
{
    m_backupBox = checkBox(page, "CheckBox3", tr("Abilita backup automatico"), 4, 3, 313);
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
    m_modeGroup =
        radioGroup(page, "RadioGroup1", tr("Se viene trovato un aggiornamento:"),
                   {tr("Avvisa soltanto"), tr("Scarica l'aggiornamento, ma non installare"),
                    tr("Scarica ed installa l'aggiornamento")},
                   QRect(4, 45, 247, 69), 1, m_modes);
    m_searchButton = button(page, "Button6", tr("&Cerca"), QRect(257, 49, 88, 30));
    m_installButton = button(page, "Button7", tr("Installa"), QRect(257, 83, 88, 30));
    m_installButton->hide();
    label(page, "Label5", tr("Directory per il download degli aggiornamenti:"), 4, 119);
    m_downloadDirEdit = lineEdit(page, "Edit5", QRect(3, 138, 311, 21));
    m_downloadDirButton = button(page, "Button5", QStringLiteral("..."), QRect(320, 138, 25, 21));
    m_connectionGroup =
        radioGroup(page, "RadioGroup2", tr("Ci si connette a Internet tramite:"),
                   {tr("Modem"), tr("Proxy/LAN")}, QRect(4, 165, 177, 49), 2, m_connections);
    label(page, "Label6", tr("User"), 192, 175);
    m_user = lineEdit(page, "User", QRect(245, 172, 100, 21));
    label(page, "Label7", tr("Password"), 192, 198);
    m_password = lineEdit(page, "Password", QRect(245, 194, 100, 21));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    m_user->setEnabled(false);
    m_password->setEnabled(false);
}

void OptionsWindow::buildCalendario(QWidget *page)
{
    m_saturdayBox =
        checkBox(page, "CheckBox6", tr("Considera il Sabato come giorno festivo"), 4, 11);
    m_moonBox = checkBox(page, "CheckBox7", tr("Mostra fasi lunari"), 4, 34);
    m_summaryBox = checkBox(page, "CheckBox9", tr("Mostra riepilogo appuntamenti"), 4, 57);
}

void OptionsWindow::buildVarie(QWidget *page)
{
    m_agendaGroup = radioGroup(page, "RadioGroup3", tr("All'avvio:"),
                               {tr("Mostra sempre l'agenda della giornata"),
                                tr("Mostra l'agenda della giornata soltanto se non è vuota"),
                                tr("Non mostrare mai l'agenda della giornata")},
                               QRect(4, 3, 341, 71), 1, m_agenda);
    m_insideScreenBox = checkBox(page, "CheckBox10", tr("Finestre sempre dentro lo schermo"), 4, 80);
    m_highContrastBox = checkBox(page, "CheckBox11", tr("Colori ad alto contrasto"), 4, 103);
    m_desktopNotificationsBox = checkBox(page, "CheckBox12", tr("Notifiche del desktop"), 4, 126);
    m_startAtLoginBox = checkBox(page, "CheckBox13", tr("Avvia Kelvarin all'accesso"), 4, 149);
    // Without a way to write the entry the box would promise what cannot happen.
    m_startAtLoginBox->setEnabled(false);
}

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
    Settings &s = m_settings;
    auto onToggle = [this](QAbstractButton *b, std::function<void(bool)> set) {
        connect(b, &QAbstractButton::toggled, this, [this, set](bool on) {
            push([&] { set(on); });
            if (!m_loading)
                applyEnabling();
        });
    };
    auto onText = [this](QLineEdit *e, std::function<void(const QString &)> set) {
        connect(e, &QLineEdit::textChanged, this,
                [this, set](const QString &text) { push([&] { set(text); }); });
    };
    auto onChoice = [this](QButtonGroup *g, std::function<void(int)> set) {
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
    onToggle(m_intervalButton, [&s](bool on) {
        if (on)
            s.setSnoozeMode(SnoozeMode::Interval);
    });
    onToggle(m_timeOfDayButton, [&s](bool on) {
        if (on)
            s.setSnoozeMode(SnoozeMode::TimeOfDay);
    });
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
        if (m_loading || !m_startAtLoginWrite)
            return;
        QString error;
        if (m_startAtLoginWrite(on, &error))
            return;
        // The box shows what the desktop will do, not what was asked.
        m_loading = true;
        m_startAtLoginBox->setChecked(m_startAtLoginRead ? m_startAtLoginRead() : !on);
        m_loading = false;
        MessageBox::warning(this, tr("Kelvarin"), error);
    });

    connect(m_alertSoundButton, &QPushButton::clicked, this, &OptionsWindow::chooseAlertSound);
    connect(m_snoozeSoundButton, &QPushButton::clicked, this, &OptionsWindow::chooseSnoozeSound);
    connect(m_backupFolderButton, &QPushButton::clicked, this, &OptionsWindow::chooseBackupFolder);
    connect(m_downloadDirButton, &QPushButton::clicked, this, &OptionsWindow::chooseDownloadFolder);

    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 2)
            refreshInstall();
    });
}

void OptionsWindow::load()
{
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
    if (m_startAtLoginRead)
        m_startAtLoginBox->setChecked(m_startAtLoginRead());
    m_loading = false;
    applyEnabling();
}

void OptionsWindow::attachUpdates(UpdateService &service)
{
    m_updates = &service;
    connect(&service, &UpdateService::searchEnabledChanged, this,
            [this](bool) { applyEnabling(); });
    connect(&service, &UpdateService::installAvailabilityChanged, this,
            [this](bool) { refreshInstall(); });
}

void OptionsWindow::setStartAtLogin(std::function<bool()> read,
                                    std::function<bool(bool, QString *)> write)
{
    m_startAtLoginRead = std::move(read);
    m_startAtLoginWrite = std::move(write);
    m_startAtLoginBox->setEnabled(bool(m_startAtLoginWrite));
    m_loading = true;
    m_startAtLoginBox->setChecked(m_startAtLoginRead && m_startAtLoginRead());
    m_loading = false;
}

bool OptionsWindow::updateWindowVisible() const
{
    return m_updates && m_updates->isWindowVisible();
}

OptionsEnabling OptionsWindow::enabling() const
{
    return OptionsEnabling::compute(OptionsEnabling::from(m_settings, updateWindowVisible()));
}

void OptionsWindow::applyEnabling()
{
    const OptionsEnabling e = enabling();
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_soundPanel, m_alertSoundEdit, m_alertSoundButton,
                                          m_snoozeSoundEdit, m_snoozeSoundButton})
        w->setEnabled(e.sound);
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_snoozePanel, m_intervalButton, m_timeOfDayButton})
        w->setEnabled(e.snooze);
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

void OptionsWindow::refreshInstall()
{
    m_installButton->setVisible(m_updates && m_updates->installAvailable());
}

void OptionsWindow::showEvent(QShowEvent *event)
{
    FramelessWindow::showEvent(event);
    applyEnabling();
    refreshInstall();
}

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
    if (m_ending)
        return;
    // What cannot work is switched off without a word; the user sees it the
    // next time the window opens.
    m_settings.correctBeforeClose();
    const bool written = m_settings.writeAll(alertWindowPos());
    if (m_updates)
        m_updates->setUpdatesOn(m_settings.updatesOn());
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

void OptionsWindow::chooseWave(QLineEdit *field)
{
    // Our windows stay on top of everything; the dialog must come in front.
    BlockOffTop offTop(block());
    QString start = field->text();
    for (;;) {
        const QString chosen =
            FileDialog::getOpenFileName(this, tr("Apri"), start, tr("Wave Files (*.wav *.WAV)"));
        if (chosen.isEmpty())
            return;
        const QFileInfo info(chosen);
        // Only wave files can be played: anything else asks again.
        if (info.suffix().compare(u"wav", Qt::CaseInsensitive) == 0) {
            field->setText(info.absoluteFilePath());
            return;
        }
        start = chosen;
    }
}

void OptionsWindow::chooseFolder(QLineEdit *field, const QString &title)
{
    BlockOffTop offTop(block());
    const QString current = field->text();
    const QString start = QFileInfo(current).isDir() ? current : m_settings.dataFolder();
    const QString chosen = FileDialog::getExistingDirectory(this, title, start);
    // Cancel leaves the field as the user had it.
    if (!chosen.isEmpty())
        field->setText(QDir::cleanPath(chosen));
}

} // namespace kelvarin
