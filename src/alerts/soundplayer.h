#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QSoundEffect;

namespace kelvarin {

// The one player of the program's wave files. load() gives it a file (the
// previous one is dropped), play() starts it and returns at once.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void load(const QString &file) = 0;
    virtual void play() = 0;
};

// Plays through Qt Multimedia. The audio device is opened at the first load,
// never at start. A file that is missing or unplayable, or a machine without an
// audio output, is reported through problemFound() once per cause; playing then
// does nothing and the caller's alert goes on without sound.
class EffectSoundPlayer final : public QObject, public SoundPlayer
{
    Q_OBJECT

public:
    explicit EffectSoundPlayer(QObject *parent = nullptr);
    ~EffectSoundPlayer() override;

    void load(const QString &file) override;
    void play() override;

Q_SIGNALS:
    void problemFound(const QString &message);

private:
    void report(const QString &message);
    void statusChanged();

    QSoundEffect *m_effect = nullptr;
    QString m_file;
    bool m_playable = false;
    bool m_playWhenLoaded = false;
    QSet<QString> m_reported;
};

} // namespace kelvarin
