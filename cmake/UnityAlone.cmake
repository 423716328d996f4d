# Files that compile alone instead of in a batch with their neighbours. Paths
# are below the source root. A source declares no file-local name that
# another source of the same library or test program declares too, so that
# its batch may change with every file added; the files left here cannot
# share a batch for another reason:
# - app/icons/icon_font.cpp has a compile definition of its own (the build
#   tree's asset folder) that a batch would not pass on;
# - core/base/throw_hook.cpp defines the runtime's throw function, which
#   <cxxabi.h>, included by a neighbour, declares with attributes the
#   definition cannot repeat.
set(PELMIO_UNITY_ALONE
  app/icons/icon_font.cpp
  core/base/throw_hook.cpp
)
