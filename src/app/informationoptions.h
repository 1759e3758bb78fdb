#pragma once

#include <optional>

class QByteArray;

namespace kelvarin {

// --help and --version answered before any window or display is touched, so
// they work in a terminal without X, over ssh and in packaging checks.
// Returns the exit status when the arguments asked for one of them (the text
// to print goes to out), nothing when the program should start as usual.
std::optional<int> answerInformationOption(int argc, const char *const *argv, QByteArray &out);

} // namespace kelvarin
