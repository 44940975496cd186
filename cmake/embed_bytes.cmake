# Run as a script (cmake -DIN=<file> -DOUT=<source> -DFUNCTION=<name> -DNAMESPACE=<ns> -P
# embed_bytes.cmake): writes a C++ source defining `std::span<const unsigned char> <name>()` in
# namespace <ns> over the bytes of <file>, so a file made at build time is compiled in.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name ${IN} NAME)
file(WRITE ${OUT}
     "// Made at build time from ${name}; not to be edited.\n"
     "#include <span>\n\n"
     "namespace ${NAMESPACE} {\n\n"
     "namespace {\nconst unsigned char BYTES[] = {${bytes}};\n}\n\n"
     "std::span<const unsigned char> ${FUNCTION}() {\n    return BYTES;\n}\n\n"
     "} // namespace ${NAMESPACE}\n")
