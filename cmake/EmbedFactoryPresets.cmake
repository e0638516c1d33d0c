# Writes a header that holds every factory preset document of INPUT_DIR as a
# string literal, keyed by its file name without the extension. Run as a build
# step (cmake -P) whenever a document changes.
#   -DINPUT_DIR=<folder of .tovpreset files> -DOUTPUT=<header to write>

file(GLOB documents "${INPUT_DIR}/*.tovpreset")
list(SORT documents)

set(text "// Generated at build time from src/presets/factory/*.tovpreset; edit those files.\n")
string(APPEND text "#pragma once\n\n#include <string_view>\n\nnamespace FactoryPresetDocuments\n{\n")
string(APPEND text "struct Document\n{\n    std::string_view key;\n    const char* text;\n};\n\n")
string(APPEND text "inline constexpr Document kDocuments[] = {\n")

foreach(document IN LISTS documents)
  get_filename_component(fileName "${document}" NAME)
  string(REGEX REPLACE "\\.tovpreset$" "" key "${fileName}")
  file(READ "${document}" body)
  string(FIND "${body}" ")TOVPRESET\"" clash)
  if(NOT clash EQUAL -1 OR key MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${fileName} cannot be embedded as a string literal")
  endif()
  string(APPEND text "    { \"${key}\", R\"TOVPRESET(${body})TOVPRESET\" },\n")
endforeach()

string(APPEND text "};\n} // namespace FactoryPresetDocuments\n")

# Rewritten only when something changed, so an unchanged library compiles nothing.
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
