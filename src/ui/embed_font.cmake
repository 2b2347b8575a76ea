# Turns a font file into a C++ source holding its bytes, so the program carries
# its own font and never reads the user's system fonts at run time.
#   cmake -DINPUT=<file> -DOUTPUT=<cpp> -DSYMBOL=<name> -P embed_font.cmake
# defines `extern const unsigned char <name>[]` and `extern const std::size_t <name>Size`.
#
# The bytes go out as a string literal rather than a brace list of numbers: g++
# reads a 750 KB literal in a fraction of a second, while an initializer list of
# 750 000 elements costs seconds and hundreds of megabytes on every clean build.
foreach(var INPUT OUTPUT SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_font: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "embed_font: ${INPUT} is empty or unreadable")
endif()
math(EXPR size "${hex_length} / 2")

# 64 bytes to a line, so editors and diff tools cope with the file.
string(REPEAT "." 128 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" body "${hex}")
string(REGEX REPLACE "\n$" "" body "${body}")
string(REPLACE "\n" "\"\n    \"" body "${body}")

# Every byte is a \x escape, so no escape can swallow the character after it.
# The literal's own terminating zero is one byte past the end; Size leaves it out.
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by embed_font.cmake; do not edit.
#include <cstddef>

extern const unsigned char ${SYMBOL}[];
extern const std::size_t ${SYMBOL}Size;

const unsigned char ${SYMBOL}[${size} + 1] =
    \"${body}\";
const std::size_t ${SYMBOL}Size = ${size};
")
# Only a changed file bumps the timestamp, so rerunning the step does not
# recompile the 750 KB source.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
