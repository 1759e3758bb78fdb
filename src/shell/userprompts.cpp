/*
 * Passes notices and questions on to message boxes over the stored parent, handing back the
 * answer.
 */
#include "shell/userprompts.h"

#include "shell/messagebox.h"

namespace kelvarin {

void WindowPrompts::warn(const QString &text)
{
    MessageBox::warning(m_parent, QStringLiteral("Kelvarin"), text);
}

bool WindowPrompts::ask(const QString &question)
{
    return MessageBox::question(m_parent, question);
}

} // namespace kelvarin
