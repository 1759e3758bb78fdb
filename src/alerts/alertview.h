#pragma once

#include <QString>

namespace kelvarin {

// What the alert cycle asks of the window that shows it. AlertWindow is the
// one implementation; the cycle never touches a widget itself.
class AlertView
{
public:
    virtual ~AlertView() = default;

    virtual bool isAlertVisible() const = 0;
    // Hides the tray icon, shows the window and brings it to the front,
    // without taking the keyboard from another program; pushForward tells
    // that something new is announced.
    virtual void showAlert(bool pushForward) = 0;
    // Shows the cycle's current row, the record label and the controls' state.
    virtual void showCurrentRow() = 0;
    virtual void setMessage(const QString &text) = 0;

    virtual bool isTrayVisible() const = 0;
    virtual void setTrayImage(int index) = 0;
    virtual void clearTrayBalloon() = 0;
};

} // namespace kelvarin
