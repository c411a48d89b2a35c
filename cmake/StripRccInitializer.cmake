# Cuts rcc's self-registering global object out of a generated resource file.
file(READ ${IN} source)
string(FIND "${source}" "namespace {\n   struct initializer {" at)
if(at LESS 0)
    message(FATAL_ERROR "rcc output without the expected initializer: ${IN}")
endif()
string(SUBSTRING "${source}" 0 ${at} kept)
file(WRITE ${OUT} "${kept}")
