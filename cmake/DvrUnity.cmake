# Batched compiles: the C++ sources of every library and program are compiled in batches of up to
# DVR_UNITY_BATCH files, each batch one translation unit that includes them. Most of a file's
# compile time goes to parsing the headers it shares with its neighbours (GoogleTest, Qt, the
# standard library); a batch parses them once. CMake's own UNITY_BUILD is not used: its batch files
# include the sources by absolute path, so a clone in another folder would miss the compile cache
# for every batch. Here a batch names its sources relative to the project root (an include path
# of every batched target), and the cache is shared across clones as before.
#
# A target with the property DVR_UNBATCHED compiles its files one by one: the decoders, whose
# speed is tuned and measured file by file (batching changes what the compiler inlines), and
# targets whose files each keep file-local helpers of the same names.
#
# A source stays on its own when it has flags or definitions of its own (per-source
# COMPILE_OPTIONS or COMPILE_DEFINITIONS), declares a Qt class in itself (AUTOMOC must see it), is
# part of several targets, or is marked SKIP_UNITY_BUILD_INCLUSION (names that collide with a
# neighbour's; the mark says why where it is set).

option(DVR_UNITY "Compile each target's sources in batches (faster builds)" ON)
set(DVR_UNITY_BATCH 8 CACHE STRING "Sources per batched translation unit")

# Every library and program target defined in DIR and below.
function(dvr_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    dvr_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The absolute paths of TARGET's C++ sources that may share a batch.
function(dvr_unity_candidates target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(result "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    set(own "")
    foreach(property GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(own ${property})
      endif()
    endforeach()
    if(NOT own)
      file(STRINGS ${path} qt REGEX "Q_OBJECT|Q_GADGET|\\.moc\"" LIMIT_COUNT 1)
      if(NOT qt)
        list(APPEND result ${path})
      endif()
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Batches every target's sources (call once, after all targets are defined).
function(dvr_unity_all)
  if(NOT DVR_UNITY)
    return()
  endif()
  dvr_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(usable "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(unbatched ${target} DVR_UNBATCHED)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" AND NOT unbatched)
      dvr_unity_candidates(${target} candidates_${target})
      list(APPEND usable ${target})
      foreach(path IN LISTS candidates_${target})
        set_property(GLOBAL APPEND PROPERTY "dvr_unity_users:${path}" ${target})
      endforeach()
    endif()
  endforeach()
  foreach(target IN LISTS usable)
    # A source in several targets keeps its own object: the merged mark is per folder, not per
    # target.
    set(batchable "")
    foreach(path IN LISTS candidates_${target})
      get_property(users GLOBAL PROPERTY "dvr_unity_users:${path}")
      list(LENGTH users count)
      if(count EQUAL 1)
        list(APPEND batchable ${path})
      endif()
    endforeach()
    list(LENGTH batchable count)
    if(count LESS 2)
      continue()
    endif()
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${batchable} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    set(position 0)
    set(text "")
    foreach(path IN LISTS batchable)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
      string(APPEND text "#include \"${relative}\"\n")
      math(EXPR position "${position} + 1")
      math(EXPR in_batch "${position} % ${DVR_UNITY_BATCH}")
      if(in_batch EQUAL 0 OR position EQUAL count)
        math(EXPR index "(${position} - 1) / ${DVR_UNITY_BATCH}")
        set(batch_file ${binary_dir}/${target}_batches/batch_${index}.cpp)
        file(CONFIGURE OUTPUT ${batch_file}
             CONTENT "// Compiled as one translation unit (cmake/DvrUnity.cmake).\n${text}")
        target_sources(${target} PRIVATE ${batch_file})
        set(text "")
      endif()
    endforeach()
  endforeach()
endfunction()
