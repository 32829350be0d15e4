# The picture codecs' sources, for the Windows build (host/cli) and the native sanitizer and
# fuzzing builds (tests/native) alike.
set(VELLOWAY_PICTURE_SOURCES
  bmp_codec.cpp
  exif.cpp
  jpeg_codec.cpp
  jpeg_pixels.cpp
  orientation.cpp
  piece_input.cpp
  picture_codec.cpp
  picture_source.cpp
  png_decoder.cpp
  png_encoder.cpp
  png_row_filter.cpp
  tga_codec.cpp)
list(TRANSFORM VELLOWAY_PICTURE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
