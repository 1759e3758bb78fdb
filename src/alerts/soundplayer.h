#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

namespace kelvarin {

class SoundBackend;

// The one player of the program's wave files. load() gives it a file (the
// previous one is dropped), play() starts it and returns at once.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void load(const QString &file) = 0;
    virtual void play() = 0;
};

// Plays through Qt Multimedia, in the sound module of the program folder: the
// module and the audio device are opened at the first load, never at start.
// A file that is missing or unplayable, a machine without an audio output or
// a missing module is reported through problemFound() once per cause; playing
// then does nothing and the caller's alert goes on without sound.
class EffectSoundPlayer final : public QObject, public SoundPlayer
{
    Q_OBJECT

public:
    // The module is looked for in `programFolder` (the executable's folder
    // when empty).
    explicit EffectSoundPlayer(QString programFolder = QString(), QObject *parent = nullptr);
    ~EffectSoundPlayer() override;

    static QString moduleFileName();
    // The module is open (a sound was loaded).
    bool isBackendOpen() const { return m_backend != nullptr; }

    void load(const QString &file) override;
    void play() override;

Q_SIGNALS:
    void problemFound(const QString &message);

private:
    void report(const QString &message);
    void statusChanged();
    bool openBackend();

    QString m_programFolder;
    std::unique_ptr<SoundBackend> m_backend;
    QString m_file;
    bool m_playable = false;
    bool m_playWhenLoaded = false;
    QSet<QString> m_reported;
};

} // namespace kelvarin
