#pragma once

#include <QString>

class QWidget;

namespace kelvarin {

// The notices and questions a piece of logic puts to the user. The window
// that owns the logic answers them; tests answer with a fake.
class UserPrompts
{
public:
    virtual ~UserPrompts() = default;

    // A notice the user must read before going on.
    virtual void warn(const QString &text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ask(const QString &question) = 0;
};

// The prompts as message boxes over a window ("Kelvarin" notices, "Attenzione!"
// questions).
class WindowPrompts final : public UserPrompts
{
public:
    explicit WindowPrompts(QWidget *parent) : m_parent(parent) {}

    void warn(const QString &text) override;
    bool ask(const QString &question) override;

private:
    QWidget *m_parent;
};

} // namespace kelvarin
