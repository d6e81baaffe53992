# Warnings for every target of the project; the tree builds clean with g++, clang and mingw-w64.
set(AVERLIN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)
if(AVERLIN_WERROR)
    list(APPEND AVERLIN_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${AVERLIN_WARNINGS}>")
