#include "alerts/soundplayer.h"

#include <QAudioDevice>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace kelvarin {

EffectSoundPlayer::EffectSoundPlayer(QObject *parent) : QObject(parent) {}

EffectSoundPlayer::~EffectSoundPlayer() = default;

void EffectSoundPlayer::load(const QString &file)
{
    m_file = file;
    m_playable = false;
    m_playWhenLoaded = false;
    if (!QFileInfo(file).isFile()) {
        report(tr("File audio non trovato: %1").arg(QDir::toNativeSeparators(file)));
        return;
    }
    if (QMediaDevices::audioOutputs().isEmpty()) {
        report(tr("Nessun dispositivo audio disponibile: gli avvisi restano senza suono."));
        return;
    }
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        connect(m_effect, &QSoundEffect::statusChanged, this, &EffectSoundPlayer::statusChanged);
    }
    m_effect->stop();
    m_effect->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    m_playable = true;
}

void EffectSoundPlayer::play()
{
    if (!m_playable || !m_effect)
        return;
    // A new source loads in the background; start it as soon as it is ready.
    if (m_effect->status() == QSoundEffect::Ready)
        m_effect->play();
    else
        m_playWhenLoaded = true;
}

void EffectSoundPlayer::statusChanged()
{
    if (m_effect->status() == QSoundEffect::Ready && m_playWhenLoaded) {
        m_playWhenLoaded = false;
        m_effect->play();
    } else if (m_effect->status() == QSoundEffect::Error) {
        m_playWhenLoaded = false;
        m_playable = false;
        report(tr("Impossibile riprodurre il file audio: %1").arg(QDir::toNativeSeparators(m_file)));
    }
}

void EffectSoundPlayer::report(const QString &message)
{
    if (m_reported.contains(message))
        return;
    m_reported.insert(message);
    Q_EMIT problemFound(message);
}

} // namespace kelvarin
