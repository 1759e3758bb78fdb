/*
 * Builds the fixed-size information box and decides on every show event whether the red
 * new-version notice appears. showEvent calls decideNotice, which compares the version file in the
 * download folder with the running version and hands a text to placeNotice, which lays out the
 * notice, its links and OK. A click on a link ends in open, with an address worked out at that
 * moment from the site callback. Focus changes inside the program lead, through a zero timer, to
 * takeFocusFromOwnWindow.
 */
#include "update/aboutbox.h"

#include "settings/settings.h"
#include "shell/messagebox.h"
#include "shell/pngimage.h"
#include "update/packageinstall.h"
#include "update/updatecheck.h"
#include "update/updaterules.h"

#include <QApplication>
#include <QWindow>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

// Stays outside the namespace: Q_INIT_RESOURCE declares the resource function in the scope where
// it is used, so inside kelvarin it would name a function that does not exist and linking would
// fail.
static void initIcons()
{
    Q_INIT_RESOURCE(icons);
}

namespace kelvarin {

namespace {
// A label that acts on a click, as the box's blue links do.
class LinkLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    std::function<void()> clicked;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        // Acts on the release, so a press can be called off by dragging off the label first. An
        // empty clicked is skipped, since calling an empty std::function throws.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            clicked)
            clicked();
    }
};

} // namespace

// settings is kept by reference and must outlive the box. site is called again for each address,
// so a changed site setting counts without a new box.
AboutBox::AboutBox(const Settings &settings, std::function<QUrl()> site, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_site(std::move(site)),
      m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    initIcons();
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(tr("Kelvarin - Informazioni"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(Width, Height);
    setWindowIcon(pngIcon(QStringLiteral(":/icons/kelvarin.png")));
    // Known to the other windows' focus rules, and raised with them above the
    // alert window when it comes up.
    setProperty("kelvarinKeepsFocus", true);
    // Also when the user comes back from another program to one of our windows.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        // focus is null when no window of this program has the focus.
        if (focus && isVisible())
            QTimer::singleShot(0, this, &AboutBox::takeFocusFromOwnWindow);
    });

    auto *panel1 = new QFrame(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel1->setGeometry(0, 0, 314, 113);

    auto *icon = new QLabel(panel1);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setGeometry(10, 12, 65, 81);
    // Keeping the aspect ratio can leave the picture smaller than 65 by 81, hence the centring.
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(pngPixmap(QStringLiteral(":/icons/kelvarin.png"))
                        .scaled(65, 81, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    auto *name = new QLabel(tr("Kelvarin"), panel1);
    name->setObjectName(QStringLiteral("Kelvarin"));
    QFont italic = name->font();
    italic.setItalic(true);
    italic.setPixelSize(13);
    name->setFont(italic);
    name->setGeometry(88, 8, 87, 16);

    auto *version = new QLabel(ownVersionText(), panel1);
    version->setObjectName(QStringLiteral("Version"));
    version->move(88, 27);
    version->adjustSize();

    auto *maker = new QLabel(tr("Promemoria da scrivania di Drazmen"), panel1);
    maker->setObjectName(QStringLiteral("Label5"));
    maker->move(88, 46);
    maker->adjustSize();

    link(QStringLiteral("Label1"), tr("Sito ufficiale Kelvarin"), panel1, {88, 65});

    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setObjectName(QStringLiteral("OKButton"));
    m_ok->setGeometry(128, 191, 65, 26);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    m_newVersionPanel = new QFrame(this);
    m_newVersionPanel->setObjectName(QStringLiteral("Panel2"));
    m_newVersionPanel->setGeometry(0, 119, 315, 66);
    m_newVersionPanel->hide();

    m_notice = new QLabel(m_newVersionPanel);
    m_notice->setObjectName(QStringLiteral("Label2"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));

    link(QStringLiteral("Label3"), tr("Vai al sito internet"), m_newVersionPanel, {10, 46});
    link(QStringLiteral("Label4"), tr("Vai alla pagina di download"), m_newVersionPanel, {178, 46});
    // Comes last because placeNotice moves the links and OK, which must exist by then.
    placeNotice(noticeForSite(), false);
}

QString AboutBox::noticeForSite()
{
    return tr("Una nuova versione di Kelvarin è disponibile online. Visita il sito internet  per "
              "ulteriori informazioni.");
}

// The notice with its links below it; grown, the box makes room for a
// longer text.
void AboutBox::placeNotice(const QString &text, bool grow)
{
    constexpr int noticeWidth = 313;
    constexpr int noticeHeight = 39;
    m_notice->setText(text);
    // Only height beyond the standard 39 pixels counts. A text needing 65 gives extra 26: the
    // panel becomes 92 high, the links move to y 72, OK to 217 and the box grows to 243. Each
    // position starts from its fixed base, so repeated calls do not add up and a call without grow
    // restores the standard layout.
    const int extra =
        grow ? std::max(0, m_notice->heightForWidth(noticeWidth) - noticeHeight) : 0;
    m_notice->setGeometry(1, 1, noticeWidth, noticeHeight + extra);
    m_newVersionPanel->setGeometry(0, 119, Width, 66 + extra);
    for (const char *name : {"Label3", "Label4"})
        if (auto *label = m_newVersionPanel->findChild<QLabel *>(QString::fromLatin1(name)))
            label->move(label->x(), 46 + extra);
    m_ok->move(128, 191 + extra);
    setFixedSize(Width, Height + extra);
}

QString AboutBox::noticeText() const
{
    return m_notice->text();
}

// parent must already have its final width, because the label is fitted against it. In a parent
// 315 wide, a label 150 wide asked for at x 178 lands at 161, four pixels short of the edge; one
// too wide to fit starts at 0.
QLabel *AboutBox::link(const QString &name, const QString &text, QWidget *parent, QPoint at)
{
    auto *label = new LinkLabel(text, parent);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    label->setCursor(Qt::PointingHandCursor);
    label->adjustSize();
    // Whole, even in a wider font: moved in from the right edge if need be.
    at.setX(std::max(0, std::min(at.x(), parent->width() - label->width() - 4)));
    label->move(at);
    // The object name picks the action, and placeNotice finds the lower links by name too, so
    // renaming one means changing all these places.
    if (name == u"Label4")
        label->clicked = [this] { openDownloadPage(); };
    else
        label->clicked = [this] { openProgramPage(); };
    return label;
}

QUrl AboutBox::sitePageUrl() const
{
    return Settings::programPage(m_site());
}

QUrl AboutBox::downloadPageUrl() const
{
    return Settings::downloadPage(m_site());
}

void AboutBox::open(const QUrl &page)
{
    // A site setting that makes no valid address gets a warning here, and the opener is not
    // called.
    if (!page.isValid()) {
        MessageBox::warning(this, windowTitle(), Settings::badSiteMessage());
        return;
    }
    m_openUrl(page);
}

void AboutBox::openProgramPage()
{
    open(sitePageUrl());
}

void AboutBox::openDownloadPage()
{
    open(downloadPageUrl());
}

bool AboutBox::isNoticeShown() const
{
    // Asks for the panel's own hidden flag, so the answer also holds while the box itself is not
    // on screen; isVisible would be false then.
    return !m_newVersionPanel->isHidden();
}

// Decided afresh at each show, because an update check may have replaced or removed the version
// file since the last one.
void AboutBox::decideNotice()
{
    const QString path =
        QDir(m_settings.downloadDir()).filePath(UpdateCheck::versionFileName());
    bool show = false;
    QString offered;
    if (QFile::exists(path) && m_settings.updatesOn()) {
        const auto file = readVersionFile(path);
        // Only 1 means a newer version is offered; 0 (up to date) and 2 (no usable version text)
        // leave the notice hidden, as does a file that cannot be read.
        show = file && CompareVersion(ownVersionText(), file->versionLine) == 1;
        if (show)
            offered = file->versionLine;
    }
    if (m_packaged && show) {
        // An invalid page is passed as an empty text, and packagedUpdateText then names the site
        // in words instead of an address.
        const QUrl page = downloadPageUrl();
        placeNotice(packagedUpdateText(offered, page.isValid() ? page.toString() : QString()),
                    true);
    } else {
        placeNotice(noticeForSite(), false);
    }
    m_newVersionPanel->setVisible(show);
}

void AboutBox::showEvent(QShowEvent *event)
{
    // Runs before the base handler, which may position the dialog, so the height is settled by
    // then.
    decideNotice();
    QDialog::showEvent(event);
}

void AboutBox::takeFocusFromOwnWindow()
{
    const QWidget *active = QApplication::activeWindow();
    const QWidget *modal = QApplication::activeModalWidget();
    // The call is deferred, so the box may have been closed meanwhile and visibility is checked
    // again. No active window means another program has the focus, and a modal window other than
    // the box keeps it.
    if (isVisible() && active && active != this && (!modal || modal == this)) {
        raise();
        activateWindow();
    }
}

void AboutBox::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The box takes the focus back from the program's other windows while it
    // is up, unless one of our own questions has it; never from another
    // program, or the keys typed there would land in the box.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        QTimer::singleShot(0, this, &AboutBox::takeFocusFromOwnWindow);
}

} // namespace kelvarin
