#pragma once

#include "rules/systemerror.h"
#include "store/storeerror.h"

#include <QString>

namespace kelvarin {

// The command line's words for a failure: the store's messages speak of the
// program's windows, and the engine and the system answer in English.

// The engine's or the system's English text turned into Italian, with the
// original after it in parentheses; a text already in Italian is kept.
QString italianDetail(const QString &detail);

// The store's failure as the command line says it.
QString commandLineMessage(const StoreResult &result);

} // namespace kelvarin
