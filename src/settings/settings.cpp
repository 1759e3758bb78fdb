/*
 * Holds the program's options in memory and carries them to and from the settings file. readAll()
 * fills the members, replacing values that cannot be used, setters change memory and emit
 * changed(), and writeAll() puts the members into the file as one batch. A few keys, such as the
 * last backup date and the window position, also have their own readers and writers that go
 * straight to the file. Dates and times are written in one fixed form but read in several, and the
 * two passwords pass through PasswordCipher, which keeps their stored text next to the plain one.
 */
#include "settings/settings.h"

#include "rules/clock.h"
#include "settings/desktopcontrast.h"
#include "settings/keystore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

bool fileThere(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool folderThere(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Returned in place of a missing or unreadable date, so callers get a valid day far in the past
// and need no special case.
const QDate kNoUpdateCheck(2008, 1, 1);
const QDate kNoBackup(2008, 1, 1);

// Dates and times are written in one form whatever the locale, so a file
// reads back the same under any LANG (and matches the files Italian users
// already have).
const QString kDateForm = u"dd/MM/yyyy"_s;
const QString kTimeForm = u"HH:mm:ss"_s;

} // namespace

// m_ini takes its path from m_dataFolder, so the class must declare m_dataFolder first: members
// are initialised in the order of declaration. The file is not read here; first-start values hold
// until readAll().
Settings::Settings(QString dataFolder, QString programFolder, const Clock &clock,
                   std::shared_ptr<KeyStore> keyStore, QLocale locale, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)),
      m_programFolder(std::move(programFolder)), m_clock(clock), m_locale(std::move(locale)),
      m_ini(iniFileIn(m_dataFolder)), m_cipher(std::move(keyStore))
{
    resetToFirstStart();
    // One report per failure, not one per key of a failing full write.
    m_ini.setSaveObserver([this](const QString &error) {
        // A good save forgets the last message, so the same failure is reported again if it
        // returns later.
        if (error.isEmpty()) {
            m_reportedSaveError.clear();
            return;
        }
        const QString message =
            u"Impostazioni non salvate (%1): kelvarin.ini è rimasto com'era."_s.arg(error);
        if (message == m_reportedSaveError)
            return;
        m_reportedSaveError = message;
        Q_EMIT saveFailed(message);
    });
}

Settings::~Settings() = default;

QString Settings::fileName() const
{
    return m_ini.path();
}
bool Settings::fileExists() const
{
    return m_ini.exists();
}
QString Settings::defaultAudioFile() const
{
    return m_programFolder + u"/avviso.wav"_s;
}
QString Settings::defaultSnoozeFile() const
{
    return m_programFolder + u"/rewind.wav"_s;
}

// Sets memory only: it neither writes the file nor emits changed(), which is left to the caller.
// Assigning {} to a password drops its stored form together with the plain text.
void Settings::resetToFirstStart()
{
    m_soundOn = key::SoundOn.firstStart;
    m_audioFile = defaultAudioFile();
    m_snoozeFile = defaultSnoozeFile();
    m_snoozeOn = key::SnoozeOn.firstStart;
    m_snoozeMinutes = key::SnoozeMinutes.firstStart;
    m_snoozeTime = QTime::fromString(key::SnoozeTime.firstStart.toString(), kTimeForm);
    m_snoozeMode = key::SnoozeTimeOfDay.firstStart ? SnoozeMode::TimeOfDay : SnoozeMode::Interval;
    m_backupOn = key::BackupOn.firstStart;
    m_backupFolder = m_dataFolder;
    m_updatesOn = key::UpdatesOn.firstStart;
    m_forceConnect = key::ForceConnect.firstStart;
    m_updateMode = key::UpdateMode.firstStart;
    m_downloadDir = m_dataFolder;
    m_connectionType = key::ConnectionType.firstStart;
    m_proxyUser.clear();
    m_proxyPassword = {};
    m_saturdayHoliday = key::SaturdayHoliday.firstStart;
    m_moonPhases = key::MoonPhases.firstStart;
    m_summary = key::Summary.firstStart;
    m_agendaAtStart = key::AgendaAtStart.firstStart;
    m_keepInsideScreen = key::KeepInsideScreen.firstStart;
    m_highContrast = key::HighContrast.firstStart;
    m_desktopNotifications = key::DesktopNotifications.firstStart;
    m_syncServer.clear();
    m_syncUser.clear();
    m_syncPassword = {};
    m_syncCalendar.clear();
    m_syncMinutes = key::SyncMinutes.firstStart;
}

// ---- encodings -----------------------------------------------------------

namespace {

// Earlier builds wrote the locale's own forms: native digits (Arabic-Indic,
// Devanagari...) become ASCII and invisible direction marks go.
QString normalised(const QString &text)
{
    QString out;
    // Goes by whole code points, since some native digits lie outside the 16-bit range and take
    // two QChars.
    for (char32_t c : text.toUcs4()) {
        const int digit = QChar::digitValue(c);
        // digitValue() also accepts characters such as a superscript two; the category test leaves
        // only true decimal digits.
        if (digit >= 0 && QChar::category(c) == QChar::Number_DecimalDigit)
            out.append(QChar(u'0' + digit));
        else if (QChar::category(c) != QChar::Other_Format)
            out.append(QString::fromUcs4(&c, 1));
    }
    // Runs of white space, no-break spaces included, become one plain space.
    return out.simplified();
}

// Month (1..12) named by a word in the locale's or English forms, or 0.
int monthNamed(const QString &word, const QLocale &locale)
{
    // Abbreviated names may carry a dot in one place and not in another, so "Dic." and "dic" have
    // to compare equal.
    auto bare = [](QString w) {
        w = w.toLower();
        while (w.endsWith(u'.'))
            w.chop(1);
        return w;
    };
    const QString w = bare(word);
    if (w.isEmpty())
        return 0;
    // The user's locale is tried before English, so its meaning wins if a word exists in both. The
    // standalone names matter in languages that inflect the month inside a date.
    for (const QLocale &l : {locale, QLocale::c()}) {
        for (int m = 1; m <= 12; ++m) {
            for (auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
                if (bare(l.monthName(m, format)) == w ||
                    bare(l.standaloneMonthName(m, format)) == w)
                    return m;
            }
        }
    }
    return 0;
}

// Four digits as they stand; two digits in the nearest century (00..49 this
// one); anything else is no year.
int yearOf(const QString &digits)
{
    if (digits.size() == 4)
        return digits.toInt();
    if (digits.size() == 2) {
        const int y = digits.toInt();
        // "49" gives 2049 and "50" gives 1950.
        return y < 50 ? 2000 + y : 1900 + y;
    }
    // Negative marks a failure, which dayOf() turns into an invalid date.
    return -1;
}

// QDate accepts negative years, so the -1 of yearOf() would otherwise make a real date. Impossible
// days such as 31 February come out invalid from QDate itself.
QDate dayOf(int year, int month, int day)
{
    return year < 0 ? QDate() : QDate(year, month, day);
}

} // namespace

QString Settings::formatDate(QDate date) const
{
    // 15 December 2026 gives "15/12/2026" under any locale; an invalid date gives an empty text.
    return date.toString(kDateForm);
}

QDate Settings::parseDate(const QString &text) const
{
    const QString t = normalised(text);
    if (t.isEmpty())
        return {};
    // The program's own form is tried before any guess by locale, so "03/04/2026" is 3 April
    // everywhere, even where the month is usually written first.
    if (const QDate d = QDate::fromString(t, kDateForm); d.isValid())
        return d;
    if (const QDate d = QDate::fromString(t, Qt::ISODate); d.isValid())
        return d;

    // Forms of earlier builds: three numbers in some order, or a day, a month
    // name and a year ("15 Dec 2026").
    static const QRegularExpression part(u"(\\d+)|([^\\d\\s/.,:-]+)"_s);
    // "15 Dec 2026" leaves 15 and 2026 in numbers and 12 in namedMonth.
    QStringList numbers;
    int namedMonth = 0;
    for (auto it = part.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        if (m.hasCaptured(1)) {
            numbers.append(m.captured(1));
        } else {
            // One word at most may appear and it must be a month. A weekday or a second name makes
            // the whole text unreadable, so no date is guessed from the rest.
            if (namedMonth)
                return {};
            namedMonth = monthNamed(m.captured(2), m_locale);
            if (!namedMonth)
                return {};
        }
    }
    if (namedMonth) {
        if (numbers.size() != 2)
            return {};
        // A four-digit first number is the year, as in "2026 Dec 15". Otherwise the day comes
        // first, and "15 Dec 26" means 2026.
        const bool yearFirst = numbers[0].size() == 4;
        const QString &day = numbers[yearFirst ? 1 : 0];
        if (day.size() > 2)
            return {};
        return dayOf(yearOf(numbers[yearFirst ? 0 : 1]), namedMonth, day.toInt());
    }
    if (numbers.size() != 3)
        return {};
    if (numbers[0].size() == 4) // year first, as in East Asian forms
        return numbers[1].size() <= 2 && numbers[2].size() <= 2
                   ? dayOf(yearOf(numbers[0]), numbers[1].toInt(), numbers[2].toInt())
                   : QDate();
    // Day and month have two digits at most; this also stops a year standing in the middle.
    if (numbers[0].size() > 2 || numbers[1].size() > 2)
        return {};
    const int year = yearOf(numbers[2]);
    const int a = numbers[0].toInt();
    const int b = numbers[1].toInt();
    // Day first unless this locale writes the month first (en_US); the other
    // order is a second chance for a file written under another locale.
    const QString shortForm = m_locale.dateFormat(QLocale::ShortFormat);
    const bool monthFirst =
        shortForm.indexOf(u'M') >= 0 && shortForm.indexOf(u'M') < shortForm.indexOf(u'd');
    // "3/4/26" is 4 March where the month comes first and 3 April elsewhere. "12/15/26" read day
    // first has no month 15, so the swapped order gives 15 December.
    QDate d = monthFirst ? dayOf(year, a, b) : dayOf(year, b, a);
    if (!d.isValid())
        d = monthFirst ? dayOf(year, b, a) : dayOf(year, a, b);
    return d;
}

QString Settings::formatTime(QTime time) const
{
    return time.toString(kTimeForm);
}

QTime Settings::parseTime(const QString &text) const
{
    const QString t = normalised(text);
    if (t.isEmpty())
        return {};
    // As with dates, the fixed form goes first and the looser reading below sees only what it
    // refuses.
    if (const QTime time = QTime::fromString(t, kTimeForm); time.isValid())
        return time;

    // Forms of earlier builds: hours, minutes and perhaps seconds with any
    // separators ("3:00:00 PM", "15.00.00", "15時00分00秒"), and an AM/PM
    // marker in this locale's words or in English.
    static const QRegularExpression number(u"\\d+"_s);
    QList<int> fields;
    QString words = t;
    for (auto it = number.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        // Three or more digits in a row cannot be an hour, minute or second, so text such as
        // "150000" is refused.
        if (m.capturedLength() > 2)
            return {};
        fields.append(m.captured().toInt());
    }
    if (fields.size() < 2 || fields.size() > 3)
        return {};
    // With the digits gone, the separators and a possible AM/PM marker are left: "3:00:00 PM"
    // becomes ":: pm".
    words.remove(number);
    words = words.toLower();
    // Some locales may have no marker text, and contains() is true for an empty string, so empty
    // markers must not count.
    auto says = [&](const QString &marker) {
        const QString m = marker.toLower().trimmed();
        return !m.isEmpty() && words.contains(m);
    };
    int hour = fields[0];
    const bool pm = says(m_locale.pmText()) || says(u"pm"_s) || says(u"p.m."_s);
    const bool am = !pm && (says(m_locale.amText()) || says(u"am"_s) || says(u"a.m."_s));
    // A marker only makes sense with a 12-hour clock, so "15:00 PM" is refused.
    if ((pm || am) && (hour < 1 || hour > 12))
        return {};
    // "3:00 PM" becomes 15 and "12:00 PM" stays 12, while "12:00 AM" becomes 0.
    if (pm && hour < 12)
        hour += 12;
    else if (am && hour == 12)
        hour = 0;
    // Missing seconds count as 0. Fields out of range, such as hour 25, give an invalid time,
    // which callers must test for.
    return QTime(hour, fields[1], fields.size() == 3 ? fields[2] : 0);
}

QUrl Settings::parseSiteAddress(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // A bare host name gets https. Text that names another scheme is left as it is and refused
    // below.
    if (!t.contains(QStringLiteral("://")))
        t.prepend(QStringLiteral("https://"));
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // sitePage() changes only the path, so a query, a fragment or a user name left in here would
    // turn up in each page address built from the site.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https") ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return {};
    return url;
}

QUrl Settings::defaultSiteAddress()
{
    return QUrl(u"https://www.kelvarin.example"_s);
}

QUrl Settings::siteAddress() const
{
    // Read from the file on each call; readAll() and writeAll() leave this key alone.
    return siteAddressFrom(readKey(m_ini, key::Site));
}

QString Settings::updatePublicKey() const
{
    return readKey(m_ini, key::PublicKey);
}

QUrl Settings::siteAddressFrom(const QString &stored)
{
    // A blank entry means the default site, but a wrong one gives an empty address and not the
    // default, so a caller can tell the two apart.
    return stored.trimmed().isEmpty() ? defaultSiteAddress() : parseSiteAddress(stored);
}

// Puts a page under the site's own path. path must begin with a slash: a site path of "/it/" and
// the page "/software/download.asp" give "/it/software/download.asp". An unusable site gives an
// empty address.
QUrl Settings::sitePage(const QUrl &site, const QString &path)
{
    if (!site.isValid() || site.host().isEmpty())
        return {};
    QUrl page = site;
    QString base = page.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    page.setPath(base + path);
    return page;
}

QUrl Settings::programPage(const QUrl &site)
{
    return sitePage(site, u"/software/kelvarin.asp"_s);
}

QUrl Settings::downloadPage(const QUrl &site)
{
    return sitePage(site, u"/software/download.asp"_s);
}

QString Settings::badSiteMessage()
{
    return tr("L'indirizzo del sito Internet in kelvarin.ini (Aggiornamenti, Sito) non è valido: "
              "serve un indirizzo http o https con il nome del sito.");
}

int Settings::snoozeIntervalMs() const
{
    // Five minutes give 300,000 ms. In time-of-day mode the result is one minute, whatever
    // m_snoozeMinutes holds.
    return m_snoozeMode == SnoozeMode::Interval ? m_snoozeMinutes * 60'000 : 60'000;
}

// ---- full read and write -------------------------------------------------

bool Settings::readAll(QPoint alertWindowPos)
{
    // A missing file means a first start, which the return value reports: true here, false after
    // an existing file was read.
    if (!m_ini.exists()) {
        resetToFirstStart();
        // These two replace the constants just set by resetToFirstStart(), so the new file records
        // what the desktop answered.
        m_highContrast = askDesktopHighContrast();
        m_desktopNotifications = m_notificationServer && m_notificationServer();
        writeAll(alertWindowPos);
        Q_EMIT changed();
        return true;
    }

    // Sounds: a missing file falls back to the program folder's; when even
    // that is missing the one sound switch goes off.
    m_soundOn = readKey(m_ini, key::SoundOn);
    m_audioFile = readKey(m_ini, key::AudioFile);
    m_snoozeFile = readKey(m_ini, key::SnoozeFile);
    if (!fileThere(m_audioFile))
        m_audioFile = defaultAudioFile();
    if (!fileThere(m_snoozeFile))
        m_snoozeFile = defaultSnoozeFile();
    // Both files are needed; one missing is enough to turn the sound off.
    if (!fileThere(m_audioFile) || !fileThere(m_snoozeFile))
        m_soundOn = false;
    // The corrected paths go back to the file now, while the sound switch changes only in memory
    // until writeAll().
    writeKey(m_ini, key::AudioFile, m_audioFile);
    writeKey(m_ini, key::SnoozeFile, m_snoozeFile);

    m_snoozeOn = readKey(m_ini, key::SnoozeOn);
    const int minutes = readKey(m_ini, key::SnoozeMinutes);
    // A number out of range moves to the nearest limit and is not replaced by the default.
    m_snoozeMinutes = std::clamp(minutes, MinSnoozeMinutes, MaxSnoozeMinutes);
    m_snoozeTime = parseTime(readKey(m_ini, key::SnoozeTime));
    if (!m_snoozeTime.isValid())
        m_snoozeTime = QTime(15, 0, 0);

    m_backupOn = readKey(m_ini, key::BackupOn);
    m_backupFolder = readKey(m_ini, key::BackupFolder);
    // Backup stays on when the data folder can take the place of the missing folder, and goes off
    // only when that is missing too.
    if (!folderThere(m_backupFolder)) {
        m_backupFolder = m_dataFolder;
        if (!folderThere(m_backupFolder))
            m_backupOn = false;
    }
    writeKey(m_ini, key::BackupFolder, m_backupFolder);

    // The buttons exclude each other and Time_ck is set last, so it wins; with
    // neither chosen the interval is used, as the snooze needs one of them.
    const bool interval = readKey(m_ini, key::SnoozeInterval);
    const bool timeOfDay = readKey(m_ini, key::SnoozeTimeOfDay);
    Q_UNUSED(interval);
    m_snoozeMode = timeOfDay ? SnoozeMode::TimeOfDay : SnoozeMode::Interval;

    m_updatesOn = readKey(m_ini, key::UpdatesOn);
    m_forceConnect = readKey(m_ini, key::ForceConnect);
    m_updateMode = readKey(m_ini, key::UpdateMode);
    // A number above the range becomes NotifyOnly, where clamping would have made it
    // DownloadAndInstall.
    if (m_updateMode < NotifyOnly || m_updateMode > DownloadAndInstall)
        m_updateMode = NotifyOnly;

    m_downloadDir = readKey(m_ini, key::DownloadDir);
    if (!folderThere(m_downloadDir)) {
        m_downloadDir = m_dataFolder;
        // The other modes need a folder to download into, so without one only the notice is left.
        if (!folderThere(m_downloadDir) && m_updatesOn && m_updateMode != NotifyOnly)
            m_updateMode = NotifyOnly;
    }
    writeKey(m_ini, key::DownloadDir, m_downloadDir);

    m_connectionType = readKey(m_ini, key::ConnectionType);
    if (m_connectionType != Modem && m_connectionType != ProxyLan)
        m_connectionType = Modem;
    m_proxyUser = readKey(m_ini, key::ProxyUser);
    readSecret(m_proxyPassword, key::ProxyPassword);

    const SyncKeys sync = readSyncKeys(m_ini);
    m_syncServer = sync.server;
    m_syncUser = sync.user;
    // sync already carries the stored password, but readSecret() has to fill the stored and the
    // plain form of the record together, so it reads the key itself.
    readSecret(m_syncPassword, key::SyncPassword);
    m_syncCalendar = sync.calendar;
    m_syncMinutes = sync.minutes;

    m_saturdayHoliday = readKey(m_ini, key::SaturdayHoliday);
    m_moonPhases = readKey(m_ini, key::MoonPhases);
    m_summary = readKey(m_ini, key::Summary);

    m_agendaAtStart = readKey(m_ini, key::AgendaAtStart);
    if (m_agendaAtStart < AgendaAlways || m_agendaAtStart > AgendaNever)
        m_agendaAtStart = AgendaIfNotEmpty;
    m_keepInsideScreen = readKey(m_ini, key::KeepInsideScreen);
    // The desktop is asked only when the file has no answer of the user's.
    const auto contrast = m_ini.value(key::HighContrast.section, key::HighContrast.name);
    bool contrastOk = false;
    // The raw text is used because readKey() would turn a missing key into its default. "1" turns
    // contrast on and "0" off; a word or a missing key leaves contrastOk false, and the desktop
    // decides.
    const long long contrastValue = contrast ? contrast->toLongLong(&contrastOk, 10) : 0;
    m_highContrast = contrastOk ? contrastValue != 0 : askDesktopHighContrast();
    const auto notifications =
        m_ini.value(key::DesktopNotifications.section, key::DesktopNotifications.name);
    bool notificationsOk = false;
    const long long notificationsValue =
        notifications ? notifications->toLongLong(&notificationsOk, 10) : 0;
    // The server is asked only when the file holds no whole number, and no function to ask with
    // counts as no server.
    m_desktopNotifications = notificationsOk ? notificationsValue != 0
                                             : m_notificationServer && m_notificationServer();

    // The members were set directly, without assign(), so listeners get this single signal once
    // all of them are in place.
    Q_EMIT changed();
    return false;
}

bool Settings::writeAll(QPoint alertWindowPos)
{
    // One save for the whole file: every key lands together or none does.
    if (!m_ini.beginBatch())
        return false;
    bool ok = true;
    // A refused key is only noted; the others are still written and the batch is still committed.
    auto w = [&](bool done) { ok = done && ok; };
    // A key is written only when the file does not already say the same value
    // (in whatever form it was written), so a close that changed nothing
    // leaves the file as it was.
    auto flag = [&](const SettingKey<bool> &k, bool value) {
        // The default is the opposite of value, so a missing or unreadable key always counts as
        // different and gets written. A stored "-1" already reads as true and is left alone.
        if (m_ini.readBool(k.section, k.name, !value) != value)
            w(m_ini.writeBool(k.section, k.name, value));
    };
    auto number = [&](const SettingKey<int> &k, int value) {
        // Flipping the lowest bit gives a default that can never equal value, 4 for 5 and 5 for 4,
        // without the overflow that adding one could cause.
        if (m_ini.readInt(k.section, k.name, value ^ 1) != value)
            w(m_ini.writeInt(k.section, k.name, value));
    };
    flag(key::SoundOn, m_soundOn);
    // Texts need no comparison first: writing the same text again leaves the batch unchanged, and
    // then nothing is saved.
    w(writeKey(m_ini, key::AudioFile, m_audioFile));
    w(writeKey(m_ini, key::SnoozeFile, m_snoozeFile));
    flag(key::SnoozeOn, m_snoozeOn);
    number(key::SnoozeMinutes, m_snoozeMinutes);
    // Times are compared, not texts, so an older "3:00:00 PM" stays in the file while the setting
    // is 15:00:00.
    if (parseTime(readKey(m_ini, key::SnoozeTime)) != m_snoozeTime)
        w(writeKey(m_ini, key::SnoozeTime, formatTime(m_snoozeTime)));
    flag(key::BackupOn, m_backupOn);
    w(writeKey(m_ini, key::BackupFolder, m_backupFolder));
    // Both flags come from the one mode, so the file gets exactly one of them set.
    flag(key::SnoozeInterval, m_snoozeMode == SnoozeMode::Interval);
    flag(key::SnoozeTimeOfDay, m_snoozeMode == SnoozeMode::TimeOfDay);
    // The position comes from the caller and not from a member; readAll() does not read it back,
    // readAlertStartup() does.
    number(key::PosX, alertWindowPos.x());
    number(key::PosY, alertWindowPos.y());
    flag(key::UpdatesOn, m_updatesOn);
    flag(key::ForceConnect, m_forceConnect);
    number(key::UpdateMode, m_updateMode);
    w(writeKey(m_ini, key::DownloadDir, m_downloadDir));
    number(key::ConnectionType, m_connectionType);
    w(writeKey(m_ini, key::ProxyUser, m_proxyUser));
    w(writeSecret(m_proxyPassword, key::ProxyPassword,
                  u"La password del proxy non è stata salvata: la chiave che la protegge "
                  "non può essere conservata."_s));
    flag(key::SaturdayHoliday, m_saturdayHoliday);
    flag(key::MoonPhases, m_moonPhases);
    flag(key::Summary, m_summary);
    number(key::AgendaAtStart, m_agendaAtStart);
    flag(key::KeepInsideScreen, m_keepInsideScreen);
    flag(key::HighContrast, m_highContrast);
    flag(key::DesktopNotifications, m_desktopNotifications);
    // A file without sync keys stays so until the user sets one.
    auto text = [&](const SettingKey<QStringView> &k, const QString &value) {
        // A missing key reads as empty, so an empty member does not create it.
        if (readKey(m_ini, k) != value)
            w(writeKey(m_ini, k, value));
    };
    text(key::SyncServer, m_syncServer);
    text(key::SyncUser, m_syncUser);
    // Needed when there is a password to store, or an old entry to keep, convert or clear. With
    // neither, no key is created.
    if (!m_syncPassword.plain.isEmpty() || !readKey(m_ini, key::SyncPassword).isEmpty())
        w(writeSecret(m_syncPassword, key::SyncPassword,
                      u"La password di sincronizzazione non è stata salvata: la chiave che la "
                      "protegge non può essere conservata."_s));
    text(key::SyncCalendar, m_syncCalendar);
    // A missing key reads as 15, so the default does not create it, unlike with number(). A stored
    // 5000 was taken as 15 by readSyncKeys(), so it differs here and is corrected in the file.
    if (readKey(m_ini, key::SyncMinutes) != m_syncMinutes)
        w(m_ini.writeInt(key::SyncMinutes.section, key::SyncMinutes.name, m_syncMinutes));
    // The backup date is only started here, never moved: the weekly backup owns it.
    if (!parseDate(readKey(m_ini, key::LastBackup)).isValid())
        w(writeKey(m_ini, key::LastBackup, formatDate(m_clock.now().date())));
    // The commit stands first because && would skip it after a failed key and leave the batch
    // open.
    return m_ini.commitBatch() && ok;
}

// Turns off what can no longer work, without choosing other paths as readAll() does. It goes
// through the setters, so listeners are told, but the file changes only with a later writeAll().
void Settings::correctBeforeClose()
{
    if (!fileThere(m_audioFile) || !fileThere(m_snoozeFile))
        setSoundOn(false);
    if (!folderThere(m_backupFolder))
        setBackupOn(false);
    if (!folderThere(m_downloadDir) && m_updatesOn && m_updateMode != NotifyOnly)
        setUpdateMode(NotifyOnly);
}

// ---- separate readers and writers ----------------------------------------

AlertStartup Settings::readAlertStartup(const QRect &primaryScreen, QSize alertWindowSize) const
{
    // Works from the file alone and leaves the members as they are, so it does not depend on
    // readAll() having run.
    AlertStartup s;
    s.fileExists = m_ini.exists();
    // Without a file the alert window still needs a place on screen.
    const QPoint fallback(
        primaryScreen.left() + std::max(0, (primaryScreen.width() - alertWindowSize.width()) / 2),
        primaryScreen.top() + std::max(0, (primaryScreen.height() - alertWindowSize.height()) / 2));
    // Centred: on a screen 1920 wide starting at 0, a window 400 wide gets x = 760. The max()
    // keeps a window larger than the screen at its left and top edges.
    s.pos = fallback;
    s.lastBackup = kNoBackup;
    if (!s.fileExists)
        return s;
    s.backupOn = readKey(m_ini, key::BackupOn);
    s.backupFolder = readKey(m_ini, key::BackupFolder);
    bool okY = false;
    bool okX = false;
    // toInt() with a flag tells a stored 0 from a missing or unreadable number, which readInt()
    // with a default could not.
    const int y = m_ini.readString(key::PosY.section, key::PosY.name).toInt(&okY);
    const int x = m_ini.readString(key::PosX.section, key::PosX.name).toInt(&okX);
    // Each coordinate falls back on its own, but the position counts as stored only when both were
    // read.
    s.pos = QPoint(okX ? x : fallback.x(), okY ? y : fallback.y());
    s.posStored = okX && okY;
    const QDate last = parseDate(readKey(m_ini, key::LastBackup));
    // An unreadable date leaves kNoBackup in place.
    if (last.isValid())
        s.lastBackup = last;
    s.agendaAtStart = readKey(m_ini, key::AgendaAtStart);
    if (s.agendaAtStart < AgendaAlways || s.agendaAtStart > AgendaNever)
        s.agendaAtStart = AgendaIfNotEmpty;
    return s;
}

bool Settings::writeposini(int x, int y)
{
    // Both edges in one save.
    const bool batch = m_ini.beginBatch();
    // If the batch could not be opened, each of these is a save of its own.
    const bool okX = m_ini.writeInt(key::PosX.section, key::PosX.name, x);
    const bool okY = m_ini.writeInt(key::PosY.section, key::PosY.name, y);
    // A commit must pair with a begin that succeeded; without one, the result rests on the two
    // writes.
    const bool saved = !batch || m_ini.commitBatch();
    return okX && okY && saved;
}

bool Settings::writeLastBackupDate(QDate date)
{
    // Without a file the options window has yet to make it with every key.
    if (!m_ini.exists())
        return false;
    return writeKey(m_ini, key::LastBackup, formatDate(date));
}

QDate Settings::readLastUpdateCheck() const
{
    // A missing file and an unreadable date give the same answer, so callers need not test for
    // either.
    if (!m_ini.exists())
        return kNoUpdateCheck;
    const QDate d = parseDate(readKey(m_ini, key::LastUpdateCheck));
    return d.isValid() ? d : kNoUpdateCheck;
}

bool Settings::writeLastUpdateCheck(QDate date)
{
    // A file made here with this one key would make readAll() skip the first start, and the other
    // keys would read as missing.
    if (!m_ini.exists())
        return false;
    return writeKey(m_ini, key::LastUpdateCheck, formatDate(date));
}

// ---- setters -------------------------------------------------------------

template <typename T> void Settings::assign(T &member, const T &value)
{
    // Setting the same value again is silent, so a listener that writes back what it was told does
    // not start a loop. Only memory changes here; the file follows with writeAll().
    if (member == value)
        return;
    member = value;
    Q_EMIT changed();
}

void Settings::setSoundOn(bool on)
{
    assign(m_soundOn, on);
}
void Settings::setAudioFile(const QString &path)
{
    assign(m_audioFile, path);
}
void Settings::setSnoozeFile(const QString &path)
{
    assign(m_snoozeFile, path);
}
void Settings::setSnoozeOn(bool on)
{
    assign(m_snoozeOn, on);
}
void Settings::setSnoozeMinutes(int minutes)
{
    // The same limits as in readAll(), so a value set here reads back unchanged.
    assign(m_snoozeMinutes, std::clamp(minutes, MinSnoozeMinutes, MaxSnoozeMinutes));
}
void Settings::setSnoozeTime(QTime time)
{
    // An invalid time is ignored and the old one stays, since it would be written as an empty
    // text.
    if (time.isValid())
        assign(m_snoozeTime, time);
}
void Settings::setSnoozeMode(SnoozeMode mode)
{
    assign(m_snoozeMode, mode);
}
void Settings::setBackupOn(bool on)
{
    assign(m_backupOn, on);
}
void Settings::setBackupFolder(const QString &path)
{
    assign(m_backupFolder, path);
}
void Settings::setUpdatesOn(bool on)
{
    assign(m_updatesOn, on);
}
void Settings::setForceConnect(bool on)
{
    assign(m_forceConnect, on);
}
void Settings::setUpdateMode(int mode)
{
    // Unlike readAll(), this moves a number out of range to the nearest mode. The int() casts give
    // std::clamp the single type it requires.
    assign(m_updateMode, std::clamp(mode, int(NotifyOnly), int(DownloadAndInstall)));
}
void Settings::setDownloadDir(const QString &path)
{
    assign(m_downloadDir, path);
}
void Settings::setConnectionType(int type)
{
    assign(m_connectionType, std::clamp(type, int(Modem), int(ProxyLan)));
}
void Settings::setProxyUser(const QString &user)
{
    assign(m_proxyUser, user);
}
void Settings::setProxyPassword(const QString &password)
{
    setSecret(m_proxyPassword, password);
}
void Settings::setSaturdayHoliday(bool on)
{
    assign(m_saturdayHoliday, on);
}
void Settings::setMoonPhases(bool on)
{
    assign(m_moonPhases, on);
}
void Settings::setSummary(bool on)
{
    assign(m_summary, on);
}
void Settings::setAgendaAtStart(int choice)
{
    assign(m_agendaAtStart, std::clamp(choice, int(AgendaAlways), int(AgendaNever)));
}
void Settings::setKeepInsideScreen(bool on)
{
    assign(m_keepInsideScreen, on);
}

void Settings::setHighContrast(bool on)
{
    assign(m_highContrast, on);
}

void Settings::setDesktopNotifications(bool on)
{
    assign(m_desktopNotifications, on);
}

void Settings::setSyncServer(const QString &address)
{
    // Trimmed just as readSyncKeys() trims it, so the value in memory is the same after the next
    // read.
    assign(m_syncServer, address.trimmed());
}
void Settings::setSyncUser(const QString &user)
{
    assign(m_syncUser, user);
}
void Settings::setSyncPassword(const QString &password)
{
    setSecret(m_syncPassword, password);
}
void Settings::setSyncCalendar(const QString &calendar)
{
    assign(m_syncCalendar, calendar.trimmed());
}
void Settings::setSyncMinutes(int minutes)
{
    // 2000 becomes 1440 here, whereas the same number found in the file falls back to 15. Zero is
    // allowed and turns the timed syncs off.
    assign(m_syncMinutes, std::clamp(minutes, 0, key::kMaxSyncMinutes));
}

void Settings::readSecret(Secret &secret, const SettingKey<QStringView> &k)
{
    secret.stored = readKey(m_ini, k);
    secret.plain = m_cipher.reveal(secret.stored);
    // Remembers what the stored text stands for, so that writeSecret() can tell an unchanged
    // password from a new one.
    secret.storedPlain = secret.plain;
    // A value this session cannot turn back (a keyring that did not answer in
    // time, a key lost) reads empty but is kept until a new password is set.
    secret.keepStored = !secret.stored.isEmpty() && secret.plain.isEmpty();
}

bool Settings::writeSecret(Secret &secret, const SettingKey<QStringView> &k,
                           const QString &unsaved)
{
    // Protecting draws a fresh nonce: an unchanged password keeps its stored
    // form, unless that is the older form, which is replaced.
    const bool same = secret.keepStored ||
                      (secret.plain == secret.storedPlain &&
                       (secret.stored.isEmpty() ? secret.plain.isEmpty()
                                                : PasswordCipher::isProtectedForm(secret.stored)));
    // An untouched password goes back as the same text, so the file does not change. A new one, or
    // one in the older form, is encrypted. An empty stored text counts as unchanged only while the
    // password is empty too.
    const QString value = same ? secret.stored : m_cipher.protect(secret.plain);
    // Stored empty rather than in the clear, but not without a word.
    if (value.isEmpty() && !secret.plain.isEmpty())
        Q_EMIT saveFailed(unsaved);
    const bool ok = writeKey(m_ini, k, value);
    // When protect() gave nothing for a password, the record keeps its old pair. The next
    // writeSecret() then still sees a difference and tries again.
    if (!value.isEmpty() || secret.plain.isEmpty()) {
        secret.stored = value;
        secret.storedPlain = secret.plain;
    }
    return ok;
}

void Settings::setSecret(Secret &secret, const QString &password)
{
    // A stored value that could not be read shows as an empty password, so setting an empty one
    // again is no change and the stored text survives.
    if (password != secret.plain)
        secret.keepStored = false;
    assign(secret.plain, password);
}

bool Settings::askDesktopHighContrast() const
{
    // A function set on the object answers in place of the desktop; without one the desktop is
    // asked directly.
    return m_desktopHighContrast ? m_desktopHighContrast() : desktopAsksHighContrast();
}

} // namespace kelvarin
