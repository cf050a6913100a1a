# dvr_decoding: the decoder registry with its VideoDecoder classes, the H.264 wrapper over FFmpeg,
# the XviD wrapper over xvidcore and the planar-to-YUY2 converters. The viewer and the player link it.
add_library(dvr_decoding STATIC
  ${CMAKE_CURRENT_LIST_DIR}/yuy2_conversion_portable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/yuy2_conversion_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xvid_output_stage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decoder_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xvid_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xvid_handle_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/h264_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mp4codeclib_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compact_video_decoder.cpp)
# Tuned and measured file by file (cmake/DvrUnity.cmake).
set_target_properties(dvr_decoding PROPERTIES DVR_UNBATCHED ON)
target_include_directories(dvr_decoding PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(dvr_decoding PUBLIC dvr_volheader dvr_stream_probe dvr_g721 dvr_mp4codec dvr_compact dvr_dsp PkgConfig::AVCODEC PkgConfig::AVUTIL dvr_xvidcore
  Threads::Threads)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/CMakeLists.txt)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/tests)
endif()
