#pragma once

#include <QUrl>

#include <functional>

class QObject;

namespace kelvarin {

// Opens a file or web page with the desktop's handler. xdg-open answers a
// missing handler with its exit status only, after the launch has already
// counted as a success, so it is run here and watched: `failed` runs (in the
// event loop, while `context` lives) when nothing could open the address.
void openWithDesktop(const QUrl &url, QObject *context, std::function<void()> failed);

} // namespace kelvarin
