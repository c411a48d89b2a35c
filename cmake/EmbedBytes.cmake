# Writes a file's bytes as a C++ array, so a Qt-free target carries a picture without reading it
# at run time: -DIN=file -DOUT=source.cpp -DNAME=symbol defines NAME and NAMESize.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(source ${IN} NAME)
file(WRITE ${OUT} "// Generated from ${source} at build time.
#include <cstddef>

extern const unsigned char ${NAME}[] = {
    ${bytes}
};
extern const std::size_t ${NAME}Size = ${size};
")
