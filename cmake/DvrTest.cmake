include(GoogleTest)

# Every test program of a threaded area: the ThreadSanitizer build (`./dvr.sh test --tsan`)
# builds this target and registers no other test program.
add_custom_target(tsan_tests)

# dvr_gtest(NAME LABEL area SOURCES ... LIBS ... [XVFB] [TSAN] [COST seconds])
# One GoogleTest program whose cases each become a CTest test carrying the area's label.
# XVFB runs each case on an X server of its own (cmake/xvfb_run.sh), for tests that need a real
# OpenGL context or window system.
# TSAN puts the program in the ThreadSanitizer run.
# COST gives the program's tests the seconds its slowest case takes under the sanitizers: ctest
# starts the costliest first, so a long case does not run alone at the end of a fresh build
# folder's first run (later runs order by the times ctest recorded).
function(dvr_gtest name)
  cmake_parse_arguments(T "XVFB;TSAN" "LABEL;COST" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "dvr_gtest(${name}): every test needs a LABEL naming its area")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # Line tables only for the test programs' own code: full debug information of GoogleTest's
  # assertions costs a third of their compile time and most of their link time, and a failure's
  # backtrace still names functions and lines. Their own code is optimised at -O1 in the ordinary
  # build (-O2 costs a fifth more compile time on GoogleTest's assertions and gains the tests
  # nothing) and not at all in the sanitizer builds, where code generation is most of a compile:
  # -O0 takes two fifths off it there, and the sanitizers still check every access the tests
  # make. The code under test keeps its configuration's level.
  if(DVR_SANITIZE OR DVR_TSAN)
    set(level -O0)
  else()
    set(level -O1)
  endif()
  target_compile_options(${name} PRIVATE -g1 $<$<CONFIG:RelWithDebInfo>:${level}>)
  # DVR_SOURCE_DIR and DVR_BINARY_DIR (absolute paths) are defined only for the test sources that
  # name them: a definition that differs between clones makes ccache compile the file again, so
  # the other sources stay cached across clones in other folders.
  foreach(source IN LISTS T_SOURCES)
    file(STRINGS ${source} uses REGEX "DVR_(SOURCE|BINARY)_DIR" LIMIT_COUNT 1)
    if(uses)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
        DVR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DVR_BINARY_DIR="${PROJECT_BINARY_DIR}")
    endif()
  endforeach()
  if(T_TSAN)
    add_dependencies(tsan_tests ${name})
  elseif(DVR_TSAN)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  set(properties LABELS "${T_LABEL}")
  if(T_COST)
    list(APPEND properties COST ${T_COST})
  endif()
  if(T_XVFB AND XVFB)
    # Each case runs on an X server of its own and is a test of its own, as every program's cases
    # are: a case that skips (no OpenGL on the display, say) shows as skipped, and a failing case
    # beside it fails the run.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/xvfb_run.sh)
    list(APPEND properties ENVIRONMENT "QT_QPA_PLATFORM=xcb")
  endif()
  gtest_discover_tests(${name} PROPERTIES ${properties} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
