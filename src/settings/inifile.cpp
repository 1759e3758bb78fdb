/*
 * Reads and writes single keys of an INI file and keeps the lines around them, comments included.
 * A read or a write works on the lines that current() gives: the open batch's copy, or else the
 * file loaded afresh. findKey() locates the line, write() replaces or inserts it, and save() joins
 * the lines and replaces the file through saveAtomically(). beginBatch() and commitBatch() bracket
 * a run of writes so that it costs one load and at most one save.
 */
#include "settings/inifile.h"

#include "settings/atomicsave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <atomic>

using namespace Qt::StringLiterals;

namespace kelvarin {

// A file's lines without their endings, plus what save() needs to put the endings back. A missing
// file gives no lines with ok still true, which lets write() create it.
struct IniFileText
{
    QStringList lines;
    bool crlf = false;
    bool ok = true; // false: the file exists but could not be read
};

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; 0 marks the five
// unassigned bytes, read as the Latin-1 control character.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QString decodeCp1252(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Other bytes keep their number as the code point, as in Latin-1: 0xE8 becomes U+00E8.
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0)
            out.append(QChar(kCp1252High[b - 0x80]));
        else
            out.append(QChar(char16_t(b)));
    }
    return out;
}


// One observer for the whole process; atomic, so it can be set while another thread loads a file.
std::atomic<IniFile::AccessObserver> g_observer{nullptr};

void observe(IniFile::Access access)
{
    // Read once into a local, so a reset to null between the test and the call does no harm.
    if (const IniFile::AccessObserver observer = g_observer.load())
        observer(access);
}

IniFileText load(const QString &path)
{
    IniFileText p;
    QFile f(path);
    if (!f.exists())
        return p;
    // Comes before the open, so a file that exists but cannot be opened is reported too.
    observe(IniFile::Access::Load);
    if (!f.open(QIODevice::ReadOnly)) {
        p.ok = false;
        return p;
    }
    const QByteArray bytes = f.readAll();
    // One CR LF is enough to set this, and save() then ends all lines that way.
    p.crlf = bytes.contains("\r\n");
    const QString text = IniFile::decode(bytes);
    if (text.isEmpty())
        return p;
    p.lines = text.split(u'\n');
    // "a\nb\n" splits into "a", "b" and an empty piece. Since save() adds a final line break,
    // keeping that piece would grow the file by a blank line at each save.
    if (p.lines.last().isEmpty())
        p.lines.removeLast(); // the file's final line break
    for (QString &line : p.lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return p;
}

// The section name of a "[name]" line, or a null string for other lines.
QString sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return {};
    const qsizetype end = t.indexOf(u']');
    if (end < 0)
        return {};
    // "[ Main ] x" gives "Main": text after the bracket is ignored.
    return t.mid(1, end - 1).trimmed();
}

bool isComment(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(u';') || t.startsWith(u'#');
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Line index of the key inside the named section, or -1.
qsizetype findKey(const QStringList &lines, QStringView section, QStringView key)
{
    // Starts false, so keys above the first section header are not found. A section that occurs
    // twice is searched in both places, and the first match wins.
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const QString name = sectionName(line);
        if (!name.isNull()) {
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection || isComment(line))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (sameName(QStringView(line).left(eq).trimmed(), key))
            return i;
    }
    return -1;
}

// Keeps a value on one line; otherwise its tail would be read back as a line of its own. CR LF is
// replaced first so that it leaves one space, not two.
QString clean(const QString &value)
{
    QString v = value;
    v.replace(u"\r\n"_s, u" "_s);
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    // Other vertical separators would split the line for some readers.
    v.replace(QChar(0x2028), u' ');
    v.replace(QChar(0x2029), u' ');
    v.replace(QChar(0x0085), u' ');
    return v;
}

// The reason a save failed, told in the user's language: Qt's own texts are
// English and name no folder.
QString saveFailure(const QString &path, const QString &systemError)
{
    // Looks for the cause after the failed save. The order matters: a missing folder is not a
    // directory either, so testing isDir() first would give the wrong message.
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (!folder.exists())
        return u"la cartella %1 non esiste"_s.arg(folder.absoluteFilePath());
    if (!folder.isDir())
        return u"%1 non è una cartella"_s.arg(folder.absoluteFilePath());
    if (file.isDir())
        return u"%1 è una cartella, non un file"_s.arg(path);
    if (!folder.isWritable())
        return u"non si hanno i permessi di scrittura nella cartella %1"_s.arg(
            folder.absoluteFilePath());
    return u"errore di scrittura sul disco (%1)"_s.arg(systemError.isEmpty() ? u"?"_s
                                                                             : systemError);
}

QString unreadable(const QString &path)
{
    return u"il file %1 esiste ma non si può leggere, e non viene sovrascritto"_s.arg(path);
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::exists() const
{
    // Within a batch, a file still to be created counts as existing once a key has been written.
    if (m_batch)
        return m_batchExists;
    return QFileInfo(m_path).isFile();
}

void IniFile::setAccessObserver(AccessObserver observer)
{
    g_observer = observer;
}

QString IniFile::decode(const QByteArray &bytes)
{
    QByteArray b = bytes;
    // Removed before either decoding: read as Windows-1252, the mark would become three characters
    // that hide a section header on the first line.
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    // Stateless makes a sequence cut short at the end of the data an error, instead of the start
    // of more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(b);
    if (!utf8.hasError())
        return text;
    // One invalid sequence switches the whole file to Windows-1252, not just the bytes concerned.
    return decodeCp1252(b);
}

std::optional<QString> IniFile::value(QStringView section, QStringView key) const
{
    const IniFileText p = current();
    const qsizetype i = findKey(p.lines, section, key);
    if (i < 0)
        return std::nullopt;
    const QString &line = p.lines.at(i);
    // Only the first '=' separates, so "a=b=c" gives "b=c". A line "a=" gives an empty value,
    // which is not the same as a missing key.
    return line.mid(line.indexOf(u'=') + 1).trimmed();
}

QString IniFile::readString(QStringView section, QStringView key, const QString &def) const
{
    return value(section, key).value_or(def);
}

int IniFile::readInt(QStringView section, QStringView key, int def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    bool ok = false;
    const int n = v->toInt(&ok, 10);
    // "12px" or a number too large for int gives def, as a missing key does.
    return ok ? n : def;
}

bool IniFile::readBool(QStringView section, QStringView key, bool def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    bool ok = false;
    const long long n = v->toLongLong(&ok, 10);
    // "2" and "-1" count as true, while a word such as "true" is no number and gives def.
    return ok ? n != 0 : def;
}

bool IniFile::write(QStringView section, QStringView key, const QString &value)
{
    IniFileText p = current();
    if (!p.ok) {
        m_lastError = unreadable(m_path);
        return false; // never replace a file we could not read
    }
    const QStringList before = p.lines;
    const QString v = clean(value);
    const qsizetype at = findKey(p.lines, section, key);
    if (at >= 0) {
        QString &line = p.lines[at];
        // Keeps the key as the file spells it, with the space around it: "Key = 1" becomes "Key
        // =2".
        line = line.left(line.indexOf(u'=')) + u'=' + v;
    } else {
        // Append at the end of the first section of that name, after its last
        // non-blank line; or add the section at the end of the file.
        qsizetype insertAt = -1;
        bool inSection = false;
        for (qsizetype i = 0; i < p.lines.size(); ++i) {
            const QString name = sectionName(p.lines.at(i));
            if (!name.isNull()) {
                if (inSection)
                    break;
                inSection = sameName(name, section);
                if (inSection)
                    insertAt = i + 1;
                continue;
            }
            // Counting only lines with text puts the new key above the blank lines that set off
            // the next section.
            if (inSection && !p.lines.at(i).trimmed().isEmpty())
                insertAt = i + 1;
        }
        const QString keyLine = key.toString() + u'=' + v;
        if (insertAt >= 0) {
            p.lines.insert(insertAt, keyLine);
        } else {
            // Sets the new section off with a blank line, unless the file is empty or already ends
            // in one.
            if (!p.lines.isEmpty() && !p.lines.last().trimmed().isEmpty())
                p.lines.append(QString());
            p.lines.append(u'[' + section.toString() + u']');
            p.lines.append(keyLine);
        }
    }

    // A value written as it stands costs no save.
    const bool unchanged = p.lines == before && exists();
    if (m_batch) {
        // A write that changes nothing leaves the flag alone, so a batch of such writes ends
        // without a save.
        if (!unchanged) {
            *m_batch = std::move(p);
            m_batchDirty = true;
            m_batchExists = true;
        }
        return true;
    }
    // An unchanged value skips save(), and with it the save observer and the clearing of
    // m_lastError.
    return unchanged || save(p);
}

IniFileText IniFile::current() const
{
    // A copy either way, so write() can edit its lines while the batch stays as it was until they
    // are stored back.
    return m_batch ? *m_batch : load(m_path);
}

bool IniFile::save(const IniFileText &p)
{
    // All lines get the same ending, so a file that mixed two comes out uniform. The text goes out
    // as UTF-8 even if it was read as Windows-1252.
    const QString eol = p.crlf ? u"\r\n"_s : u"\n"_s;
    QString text = p.lines.join(eol);
    text += eol;

    observe(IniFile::Access::Save);
    QString error;
    const bool saved = saveAtomically(m_path, text.toUtf8(), &error);
    m_lastError = saved ? QString() : saveFailure(m_path, error);
    // Called after success too, with an empty text.
    if (m_saveObserver)
        m_saveObserver(m_lastError);
    return saved;
}

void IniFile::setSaveObserver(std::function<void(const QString &)> observer)
{
    m_saveObserver = std::move(observer);
}

namespace {
// Six letters or digits, as mkstemp and QSaveFile make them, and not a word
// ("backup", "Backup", "BACKUP"): a copy a person made stays. Checked by
// hand: a wildcard or a regular expression would load the pattern engine
// at every start for a folder that is nearly always clean.
bool isRandomPart(QStringView tail)
{
    if (tail.size() != 6)
        return false;
    int lower = 0;
    int upper = 0;
    for (const QChar c : tail) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            ++lower;
        else if (u >= u'A' && u <= u'Z')
            ++upper;
        else if (u < u'0' || u > u'9')
            return false;
    }
    const bool allUpper = upper == 6;
    // "backup" and "Backup" count as words, but "bAckup" does not, as its capital is not in front.
    // The sum of 6 rules out digits, so comparing with 'Z' is enough to know a capital.
    const bool capitalisedWord =
        lower + upper == 6 && upper <= 1 && (upper == 0 || tail[0].unicode() <= u'Z');
    return !allUpper && !capitalisedWord;
}
} // namespace

void IniFile::removeLeftovers() const
{
    // Removes the temporary files of saves that ended before their rename. One still in use by
    // another save would match as well, so this must not run alongside one.
    const QFileInfo info(m_path);
    QDir folder = info.absoluteDir();
    const QString prefix = info.fileName() + u'.';
    // Hidden is needed when the file's own name starts with a dot. System also lists broken links
    // and pipes, which the isFile() test below leaves out.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!name.startsWith(prefix) || !isRandomPart(QStringView(name).mid(prefix.size())))
            continue;
        if (QFileInfo(folder.filePath(name)).isFile())
            folder.remove(name);
    }
}

bool IniFile::beginBatch()
{
    if (m_batch) {
        ++m_batchDepth;
        return true;
    }
    const bool existed = QFileInfo(m_path).isFile();
    IniFileText p = load(m_path);
    // No batch is open after this failure, so later writes go to the file one by one and
    // commitBatch() returns false.
    if (!p.ok) {
        m_lastError = unreadable(m_path);
        return false;
    }
    m_batch = std::make_shared<IniFileText>(std::move(p));
    m_batchDepth = 1;
    m_batchDirty = false;
    m_batchExists = existed;
    return true;
}

bool IniFile::commitBatch()
{
    if (!m_batch)
        return false;
    // After two beginBatch() calls the first commit lowers the depth to 1 and returns true with
    // nothing saved yet; the second reaches 0 and goes on.
    if (--m_batchDepth > 0)
        return true; // the outermost batch saves
    // Copied out because the batch closes before the save. If that save fails, its changes are not
    // kept for another try.
    const IniFileText p = *m_batch;
    const bool dirty = m_batchDirty;
    m_batch.reset();
    m_batchDirty = false;
    return !dirty || save(p);
}

bool IniFile::writeInt(QStringView section, QStringView key, int value)
{
    return write(section, key, QString::number(value));
}

bool IniFile::writeBool(QStringView section, QStringView key, bool value)
{
    // Written as digits because readBool() takes numbers only.
    return write(section, key, value ? u"1"_s : u"0"_s);
}

} // namespace kelvarin
