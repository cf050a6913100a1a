# The recording search: the Date dialog, the time bar and the site menu's "远程文件" and
# "显示文件", built into the viewer's library, with their tests. Included by this folder's
# CMakeLists.txt.
target_sources(dvr_viewer_app PRIVATE
  date_dialog.cpp
  date_dialog.h
  recording_search.cpp
  recording_search.h
  time_bar.cpp
  time_bar.h
  time_bar_geometry.cpp)

dvr_gtest(viewer_search_rules_test LABEL viewer TSAN
  SOURCES tests/time_bar_rules_test.cpp
  LIBS dvr_viewer_app)
dvr_gtest(viewer_search_window_test LABEL viewer TSAN
  SOURCES tests/recording_search_test.cpp
  LIBS dvr_viewer_testsupport dvr_recorder_sim dvr_sim_samples Qt6::Test)
# With the remote file players in the tree the search is tested end to end with them too.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/remote_players.h)
  dvr_gtest(viewer_search_players_test LABEL viewer TSAN
    SOURCES tests/recording_search_players_test.cpp
    LIBS dvr_viewer_testsupport dvr_recorder_sim dvr_fixtures Qt6::Test)
endif()
