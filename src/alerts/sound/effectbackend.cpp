/*
 * Plays one sound file at a time through QSoundEffect behind the sound player's interface. The
 * exported function makes the object; the caller then drives it through virtual calls and hears of
 * status changes through the one callback it registers.
 */
#include "alerts/soundbackend.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {

class EffectBackend final : public kelvarin::SoundBackend
{
public:
    EffectBackend()
    {
        QObject::connect(&m_effect, &QSoundEffect::statusChanged, &m_effect, [this] {
            if (m_changed)
                m_changed();
        });
    }

    bool hasOutput() const override { return !QMediaDevices::audioOutputs().isEmpty(); }
    void setSource(const QUrl &file) override { m_effect.setSource(file); }
    void play() override { m_effect.play(); }
    void stop() override { m_effect.stop(); }

    Status status() const override
    {
        switch (m_effect.status()) {
        case QSoundEffect::Ready:
            return Status::Ready;
        case QSoundEffect::Error:
            return Status::Error;
        // QSoundEffect's Null state lands here too, so an effect without a source reports Loading.
        default:
            return Status::Loading;
        }
    }

    void setStatusChanged(std::function<void()> changed) override { m_changed = std::move(changed); }

private:
    QSoundEffect m_effect;
    std::function<void()> m_changed;
};

} // namespace

// C linkage keeps the name unmangled, so a lookup by kMakeSoundBackend finds it.
extern "C" Q_DECL_EXPORT kelvarin::SoundBackend *kelvarin_make_sound_backend()
{
    return new EffectBackend;
}
