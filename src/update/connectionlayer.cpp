/*
 * Tells whether the system is online from Qt's reachability report, and answers yes when no report
 * can be had.
 */
#include "update/connectionlayer.h"

#include <QNetworkInformation>

namespace kelvarin {

bool SystemConnectionLayer::isConnected()
{
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return true;
    const auto *info = QNetworkInformation::instance();
    if (!info)
        return true;
    switch (info->reachability()) {
    // Local reaches only nearby devices, so it counts as offline; Unknown falls to the default and
    // counts as connected.
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return false;
    default:
        return true;
    }
}

} // namespace kelvarin
