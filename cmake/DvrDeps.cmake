# Every outside library comes from a Debian package; each is one imported target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec)
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale)
pkg_check_modules(EBML REQUIRED IMPORTED_TARGET libebml)
pkg_check_modules(MATROSKA REQUIRED IMPORTED_TARGET libmatroska)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# xvidcore ships no pkg-config file.
find_path(XVID_INCLUDE_DIR xvid.h REQUIRED)
find_library(XVID_LIBRARY xvidcore REQUIRED)
add_library(dvr_xvidcore INTERFACE)
target_include_directories(dvr_xvidcore INTERFACE ${XVID_INCLUDE_DIR})
target_link_libraries(dvr_xvidcore INTERFACE ${XVID_LIBRARY})

find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGL OpenGLWidgets PrintSupport Test)
# Qt's test library defines QT_TESTCASE_SOURCEDIR and QT_TESTCASE_BUILDDIR, the program's absolute
# folders, in every program that links it, for QFINDTESTDATA and QTEST_MAIN, which the tests do not
# use. A definition holding an absolute path defeats ccache's direct lookup in a clone in another
# folder (it then preprocesses the file to find it), so only the library's own definition is kept.
set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)

find_program(XVFB Xvfb)
find_program(FFPROBE ffprobe)
find_program(FFMPEG ffmpeg)
find_program(MKVMERGE mkvmerge)
find_program(MKVINFO mkvinfo)
