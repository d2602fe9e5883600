# Writes a C++ source that holds files as byte arrays, for
# cli/serve/embedded_files.h. Run as
#   cmake -DOUTPUT=FILE.cc -DNAMES="a;b" -DFILES="path/a;path/b" -P embed_files.cmake
# where NAMES are the EmbeddedFile enumerators, in the order of FILES.
set(text "// Written by cmake/embed_files.cmake from the files it names; not edited by hand.\n")
string(APPEND text "#include \"cli/serve/embedded_files.h\"\n\nnamespace rehabcmg::cli::serve {\nnamespace {\n\n")
set(cases "")
foreach(name file IN ZIP_LISTS NAMES FILES)
  file(READ "${file}" bytes HEX)
  string(LENGTH "${bytes}" hex_length)
  math(EXPR length "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  string(APPEND text "// ${file}\nconstexpr char k_${name}[] = {${bytes} '\\0'};\n\n")
  string(APPEND cases "    case EmbeddedFile::${name}:\n      return {k_${name}, ${length}};\n")
endforeach()
string(APPEND text "}  // namespace\n\nstd::string_view embedded_file(EmbeddedFile file) {\n  switch (file) {\n${cases}  }\n  return {};\n}\n\n}  // namespace rehabcmg::cli::serve\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
