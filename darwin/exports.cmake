# exports.cmake — writes the Mach-O exported-symbols list from the tweak's version script, so
# the two lists cannot drift: every name under "global:" gets Mach-O's leading underscore.
# Run as: cmake -DMAP=<exports.map> -DOUT=<list> -P exports.cmake
file(READ "${MAP}" text)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")  # comments
if(NOT text MATCHES "global:([^}]*)local:")
  message(FATAL_ERROR "${MAP}: no global: section before local:")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${CMAKE_MATCH_1}")
if(NOT names)
  message(FATAL_ERROR "${MAP}: the global: section names nothing")
endif()
list(TRANSFORM names PREPEND "_")
list(JOIN names "\n" lines)
file(WRITE "${OUT}" "${lines}\n")
