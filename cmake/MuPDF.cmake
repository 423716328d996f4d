# MuPDF comes as static archives; its third-party code and system libraries
# must be linked after it in this order.
find_library(MUPDF_LIB NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIB NAMES libmupdf-third.a mupdf-third REQUIRED)
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
pkg_check_modules(PELMIO_MUPDF_DEPS REQUIRED IMPORTED_TARGET freetype2 harfbuzz libopenjp2 zlib)
add_library(pelmio_mupdf INTERFACE)
target_include_directories(pelmio_mupdf INTERFACE ${MUPDF_INCLUDE_DIR})
target_link_libraries(pelmio_mupdf INTERFACE
  ${MUPDF_LIB} ${MUPDF_THIRD_LIB}
  mujs gumbo openjp2 jbig2dec jpeg z m PkgConfig::PELMIO_MUPDF_DEPS)
