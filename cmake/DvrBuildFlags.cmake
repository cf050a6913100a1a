# Optimisation, debug information and linker of each configuration.
#
# The sanitizer and fuzzing configurations (DVR_SANITIZE, DVR_TSAN, DVR_FUZZ) are checking builds:
# they compile at -O1, the level the sanitizers are made for (the same reports as at -O2, in far
# less compile time), with line tables only (-g1), which is all their reports need to name
# functions, files and lines. The ordinary build keeps RelWithDebInfo's -O2 -g: its tests and
# benchmarks run the code users run.
if(DVR_SANITIZE OR DVR_TSAN OR DVR_FUZZ)
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endforeach()
endif()

# lld (Debian package lld) links the test programs several times faster than the default linker;
# where it is missing the default linker is used.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld DVR_HAVE_LLD)
if(DVR_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
