# Optimisation, debug information and linker of each configuration.
#
# The sanitizer and fuzzing configurations (DVR_SANITIZE, DVR_TSAN, DVR_FUZZ) are checking builds:
# they compile at -O1, the level the sanitizers are made for (the same reports as at -O2, in far
# less compile time), with line tables only (-g1), which is all their reports need to name
# functions, files and lines. The ordinary build keeps -O2: its tests and benchmarks run the code
# users run. It too takes line tables only: full debug information (variables, types) costs a
# quarter of its compile time and is not needed for a backtrace; configure with
# -DCMAKE_BUILD_TYPE=Debug to step through the code with its variables.
foreach(lang C CXX)
  if(DVR_SANITIZE OR DVR_TSAN OR DVR_FUZZ)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  else()
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
  endif()
endforeach()

# lld (Debian package lld) links the test programs several times faster than the default linker;
# where it is missing the default linker is used.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld DVR_HAVE_LLD)
if(DVR_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
