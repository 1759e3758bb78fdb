#pragma once

#include <QtGlobal>
#include <functional>

class QObject;
class QUrl;

namespace kelvarin {

class ConnectionLayer;
class UpdateHost;

// Timings of a check; tests shorten them.
struct UpdateTimings
{
    int failurePauseMs = 2000; // the pause before the window closes on a failure
    int readTimeoutMs = 30000; // no byte for this long ends a transfer
    // A transfer that trickles must still end: it gets this long, plus the
    // time its announced length takes at the lowest rate worth waiting for.
    int deadlineBaseMs = 60000;
    qint64 minBytesPerSecond = 4096;
};

// One update check as the service drives it (UpdateCheck says how). The
// check lives in the network module, so the program reaches it through this.
class UpdateRun
{
public:
    virtual ~UpdateRun() = default;
    // What is moved to the check's thread before run().
    virtual QObject *object() = 0;
    // The whole check; returns when it has ended.
    virtual void run() = 0;
    // From any thread: stop waiting for the interface and abort transfers.
    virtual void cancel() = 0;
    // From any thread: the user closed the window.
    virtual void abortByUser() = 0;
};

// A page asked for and thrown away: done() follows its end, whatever it was.
class PageFetch
{
public:
    virtual ~PageFetch() = default;
    // A new get() ends the one before it without its done().
    virtual void get(const QUrl &url, std::function<void()> done) = 0;
    // Ends the one in progress without its done().
    virtual void cancel() = 0;
};

// What the network module offers the update commands.
struct UpdateNet
{
    UpdateRun *(*makeCheck)(UpdateHost &host, QObject *uiContext, const UpdateTimings &timings);
    ConnectionLayer *(*makeConnection)();
    PageFetch *(*makePageFetch)();
};
using GetUpdateNet = const UpdateNet *(*)();
inline constexpr char kUpdateNet[] = "kelvarin_update_net";

} // namespace kelvarin
