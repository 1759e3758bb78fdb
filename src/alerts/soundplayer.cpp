/*
 * Turns load() and play() into sound through a backend resolved from a shared library when first
 * needed. load() checks the file, the module and the audio output in that order, and only when all
 * three pass does it set the source and raise m_playable. play() starts the sound at once or
 * leaves a request, which statusChanged() carries out when loading ends.
 */
#include "alerts/soundplayer.h"

#include "alerts/soundbackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QUrl>

namespace kelvarin {

EffectSoundPlayer::EffectSoundPlayer(QString programFolder, QObject *parent)
    : QObject(parent), m_programFolder(std::move(programFolder))
{
}

EffectSoundPlayer::~EffectSoundPlayer() = default;

QString EffectSoundPlayer::moduleFileName()
{
    return QStringLiteral("kelvarin-sound.so");
}

bool EffectSoundPlayer::openBackend()
{
    if (m_backend)
        return true;
    const QString folder =
        m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
    // Never unloaded: the backend's code must outlive it.
    QLibrary module(folder + u'/' + moduleFileName());
    auto make = reinterpret_cast<MakeSoundBackend>(module.resolve(kMakeSoundBackend));
    if (!make) {
        report(tr("Modulo audio non disponibile (%1): gli avvisi restano senza suono.")
                   .arg(module.errorString()));
        return false;
    }
    m_backend.reset(make());
    m_backend->setStatusChanged([this] { statusChanged(); });
    return true;
}

void EffectSoundPlayer::load(const QString &file)
{
    m_file = file;
    // Both flags are cleared before the checks, so an early return leaves play() without effect,
    // and a request made for the previous file cannot start the new one.
    m_playable = false;
    m_playWhenLoaded = false;
    if (!QFileInfo(file).isFile()) {
        report(tr("File audio non trovato: %1").arg(QDir::toNativeSeparators(file)));
        return;
    }
    if (!openBackend())
        return;
    if (!m_backend->hasOutput()) {
        report(tr("Nessun dispositivo audio disponibile: gli avvisi restano senza suono."));
        return;
    }
    m_backend->stop();
    m_backend->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    m_playable = true;
}

void EffectSoundPlayer::play()
{
    if (!m_playable || !m_backend)
        return;
    // A new source loads in the background; start it as soon as it is ready.
    if (m_backend->status() == SoundBackend::Status::Ready)
        m_backend->play();
    else
        m_playWhenLoaded = true;
}

void EffectSoundPlayer::statusChanged()
{
    // Clearing the request makes two play() calls during loading give one sound, and keeps a later
    // Ready from starting it again.
    if (m_backend->status() == SoundBackend::Status::Ready && m_playWhenLoaded) {
        m_playWhenLoaded = false;
        m_backend->play();
    } else if (m_backend->status() == SoundBackend::Status::Error) {
        m_playWhenLoaded = false;
        m_playable = false;
        report(tr("Impossibile riprodurre il file audio: %1").arg(QDir::toNativeSeparators(m_file)));
    }
}

// The whole text is the key: the same missing path is reported once, while another path makes a
// new message and is reported as well.
void EffectSoundPlayer::report(const QString &message)
{
    if (m_reported.contains(message))
        return;
    m_reported.insert(message);
    Q_EMIT problemFound(message);
}

} // namespace kelvarin
