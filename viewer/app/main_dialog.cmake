# The main window's commands, popup menus, PTZ panel, audio menu and control placement, built into
# the viewer's library, with their tests. Included by this folder's CMakeLists.txt.
target_sources(dvr_viewer_app PRIVATE
  audio_menu.cpp
  layout_commands.cpp
  main_dialog.cpp
  main_dialog.h
  menu_model.cpp
  pane_menus.cpp
  placement.cpp
  ptz_control.cpp
  ptz_panel.cpp
  ptz_panel.h
  recorder_outputs.cpp
  viewer_bitmaps.cpp)

file(GLOB dvr_viewer_bitmaps RELATIVE ${PROJECT_SOURCE_DIR}/resources/bitmaps
  ${PROJECT_SOURCE_DIR}/resources/bitmaps/*.xpm ${PROJECT_SOURCE_DIR}/resources/bitmaps/*.png)
set(dvr_viewer_bitmap_files)
foreach(b ${dvr_viewer_bitmaps})
  list(APPEND dvr_viewer_bitmap_files ${PROJECT_SOURCE_DIR}/resources/bitmaps/${b})
endforeach()
qt_add_resources(dvr_viewer_app viewer_bitmaps
  PREFIX /bitmaps
  BASE ${PROJECT_SOURCE_DIR}/resources/bitmaps
  FILES ${dvr_viewer_bitmap_files})

dvr_gtest(viewer_maindlg_rules_test LABEL viewer TSAN
  SOURCES tests/main_dialog_rules_test.cpp
  LIBS dvr_viewer_app)
dvr_gtest(viewer_maindlg_ptz_test LABEL viewer TSAN
  SOURCES tests/ptz_simulator_test.cpp
  LIBS dvr_viewer_testsupport dvr_recorder_sim Qt6::Test)
dvr_gtest(viewer_maindlg_window_test LABEL viewer TSAN
  SOURCES tests/main_dialog_window_test.cpp
  LIBS dvr_viewer_testsupport dvr_recorder_sim dvr_fixtures Qt6::Test)
