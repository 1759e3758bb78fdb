#pragma once

#include <QString>

namespace kelvarin {

// A system error (an errno value) in the program's Italian. One without an
// Italian wording keeps the system's own text, in parentheses, after
// "errore di sistema": the C library speaks the language of its locale
// files, mostly English, whatever the messages around it.
QString systemErrorText(int err);

// The same for the text of the last failed call (errno).
QString lastSystemErrorText();

} // namespace kelvarin
