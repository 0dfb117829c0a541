# embed.cmake — writes a data file of the device as a C++ header holding its text, for a program
# to carry it: cmake -DIN=file -DOUT=header -DNAME=kConstant -P embed.cmake
file(READ "${IN}" text)
set(delimiter "fernloop_data")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's closing delimiter")
endif()
get_filename_component(header "${OUT}" NAME)
get_filename_component(source "${IN}" NAME)
file(WRITE "${OUT}.tmp" "// ${header} — ${source} as text, written at build time by embed.cmake.
#pragma once

inline constexpr char ${NAME}[] = R\"${delimiter}(${text})${delimiter}\";
")
file(RENAME "${OUT}.tmp" "${OUT}")
