#pragma once

namespace kelvarin {

// The "Modem" connection type on this system: the direct connection the
// system already has. Dialling a connection does not exist here, so dial()
// always fails, as a failed dial does.
class ConnectionLayer
{
public:
    virtual ~ConnectionLayer() = default;
    // A connection is up. Asked of QNetworkInformation where it answers;
    // without an answer the system is taken as connected.
    virtual bool isConnected() = 0;
    virtual bool dial() = 0;
    virtual void hangUp() = 0;
};

class SystemConnectionLayer final : public ConnectionLayer
{
public:
    bool isConnected() override;
    bool dial() override { return false; }
    void hangUp() override {}
};

} // namespace kelvarin
