# Shared compile flags for our own code only.
add_library(kelvarin_flags INTERFACE)
target_compile_options(kelvarin_flags INTERFACE -Wall -Wextra -Werror)
target_compile_definitions(kelvarin_flags INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_NO_KEYWORDS)
