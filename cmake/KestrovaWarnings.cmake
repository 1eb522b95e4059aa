# Warnings for the project's own targets (not for third-party code).
add_library(kestrova_warnings INTERFACE)
target_compile_options(kestrova_warnings INTERFACE -Wall -Wextra -Wshadow)
