#pragma once

#include <functional>

class QUrl;

namespace kelvarin {

// What the sound player asks of the audio library. It lives in a module of
// its own (kelvarin-sound.so in the program folder), opened at the first
// sound, so a start maps no audio library and starts no audio backend.
class SoundBackend
{
public:
    enum class Status
    {
        Loading,
        Ready,
        Error
    };

    virtual ~SoundBackend() = default;
    // The machine has an audio output.
    virtual bool hasOutput() const = 0;
    virtual void setSource(const QUrl &file) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual Status status() const = 0;
    // Called on the owner's thread when status() changes.
    virtual void setStatusChanged(std::function<void()> changed) = 0;
};

// The module's one entry point.
using MakeSoundBackend = SoundBackend *(*)();
inline constexpr char kMakeSoundBackend[] = "kelvarin_make_sound_backend";

} // namespace kelvarin
