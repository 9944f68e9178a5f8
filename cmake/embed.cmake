# Writes a C++ source that holds the given files as the program's resource table.
# Usage: cmake -DOUTPUT=out.cpp -DRESOURCES="NAME=path|NAME=path" -P embed.cmake
string(REPLACE "|" ";" RESOURCES "${RESOURCES}")
set(body "")
set(table "")
set(index 0)
foreach(entry IN LISTS RESOURCES)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${entry}" ${start} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){20})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char r${index}[] = {\n${bytes}\n};\n")
  string(APPEND table "    {\"${name}\", {r${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the files in resources/ and src/ui/; do not edit.
#include \"platform/resources.h\"

namespace {
${body}
const platform::Resource kResources[] = {
${table}};
}  // namespace

std::span<const platform::Resource> platform::EmbeddedResources() { return kResources; }
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
