# Turns the raw 32 x 32 RGBA window icon (icons/window-32x32.rgba) into a C++ array.
file(SIZE ${INPUT} size)
if(NOT size EQUAL 4096)
  message(FATAL_ERROR "${INPUT} must hold 32 x 32 RGBA pixels (4096 bytes), found ${size}")
endif()
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from icons/window-32x32.rgba; do not edit.\n#include \"assets/window_icon.h\"\n\nnamespace grix::assets {\nnamespace {\nconstexpr std::uint8_t kPixels[kWindowIconBytes] = {\n    ${bytes}\n};\n}  // namespace\n\nByteView window_icon_rgba() { return kPixels; }\n\n}  // namespace grix::assets\n")
