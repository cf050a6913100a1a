# The project's fuzz targets. Convention: <area>/fuzz/<name>_fuzz.cpp defines
#   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
# and its corpus (regression inputs included) lies in <area>/fuzz/corpus/<name>/. Every such source
# is picked up here, nothing to register:
#  - in the g++ builds (normal and sanitizer) it is linked with a replay main into <name>_fuzz_replay,
#    and the CTest test fuzz.<name> runs every corpus input through it once;
#  - in the clang configuration (-DDVR_FUZZ=ON, `./dvr.sh fuzz`) it becomes the libFuzzer program
#    fuzz/<name>_fuzz, and the target `fuzz_targets` builds them all.
# An area's fuzz targets link that area's libraries and carry its test label (table below); areas
# are matched by their leading folders, so decoding/mp4codec/fuzz belongs to decoding.

option(DVR_FUZZ "Build the libFuzzer programs (clang only) instead of the tests" OFF)

# area folder -> label and libraries
set(DVR_FUZZ_AREAS recording platform decoding converter viewer/protocol)
set(DVR_FUZZ_LABEL_recording format)
set(DVR_FUZZ_LIBS_recording dvr_recording dvr_platform)
set(DVR_FUZZ_LABEL_platform format)
set(DVR_FUZZ_LIBS_platform dvr_platform)
set(DVR_FUZZ_LABEL_decoding codec)
set(DVR_FUZZ_LIBS_decoding dvr_decoding)
set(DVR_FUZZ_LABEL_converter converter)
set(DVR_FUZZ_LIBS_converter dvr_converter dvr_platform)
set(DVR_FUZZ_LABEL_viewer/protocol protocol)
set(DVR_FUZZ_LIBS_viewer/protocol dvr_protocol)

if(DVR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DVR_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage for libFuzzer and both sanitizers in every library the fuzz programs link.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzz_targets)
endif()

# dvr_fuzz_target(NAME SOURCE LABEL LIBS...)
function(dvr_fuzz_target name source label)
  get_filename_component(fuzz_dir ${source} DIRECTORY)
  set(corpus ${fuzz_dir}/corpus/${name})
  if(DVR_FUZZ)
    add_executable(${name}_fuzz EXCLUDE_FROM_ALL ${source})
    target_link_libraries(${name}_fuzz PRIVATE ${ARGN})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    add_dependencies(fuzz_targets ${name}_fuzz)
    file(APPEND ${PROJECT_BINARY_DIR}/fuzz/targets.txt "${name}\t${corpus}\n")
  elseif(NOT DVR_TSAN)
    add_executable(${name}_fuzz_replay ${source})
    target_link_libraries(${name}_fuzz_replay PRIVATE dvr_fuzz_replay_main ${ARGN})
    add_test(NAME fuzz.${name} COMMAND ${name}_fuzz_replay ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "${label}")
  endif()
endfunction()

# Every <area>/fuzz/*_fuzz.cpp up to two folders deep (build folders inside the tree are skipped).
function(dvr_fuzz_targets)
  if(DVR_FUZZ)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    file(WRITE ${PROJECT_BINARY_DIR}/fuzz/targets.txt "")
  elseif(NOT DVR_TSAN)
    # The replay main, compiled once for every replay program.
    add_library(dvr_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
       ${PROJECT_SOURCE_DIR}/*/fuzz/*_fuzz.cpp ${PROJECT_SOURCE_DIR}/*/*/fuzz/*_fuzz.cpp)
  foreach(source IN LISTS sources)
    if(source MATCHES "^build")
      continue()
    endif()
    string(REGEX REPLACE "/fuzz/[^/]*$" "" area ${source})
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${name})
    set(found "")
    foreach(known IN LISTS DVR_FUZZ_AREAS)
      if(area STREQUAL known OR area MATCHES "^${known}/")
        set(found ${known})
        break()
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${source}: area ${area} has no entry in cmake/DvrFuzz.cmake (label and libraries)")
    endif()
    dvr_fuzz_target(${name} ${PROJECT_SOURCE_DIR}/${source} ${DVR_FUZZ_LABEL_${found}} ${DVR_FUZZ_LIBS_${found}})
  endforeach()
endfunction()
