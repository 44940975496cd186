# Run as `cmake -DPO_FILE=... -DOUT_FILE=... -DSYMBOL=ns::name -P embed_po.cmake`.
# Writes every byte as a character escape so no content (quotes, CR, NUL, long lines) can break
# the generated source or be altered by the compiler's newline handling.
file(READ ${PO_FILE} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " bytes "${bytes}")

string(FIND "${SYMBOL}" "::" sep REVERSE)
if(sep EQUAL -1)
  set(ns "")
  set(name "${SYMBOL}")
else()
  string(SUBSTRING "${SYMBOL}" 0 ${sep} ns)
  math(EXPR after "${sep} + 2")
  string(SUBSTRING "${SYMBOL}" ${after} -1 name)
endif()

set(body "std::string_view ${name}() {
    static constexpr char bytes[] = {
    ${bytes}'\\0'};
    return std::string_view(bytes, ${size});
}
")
if(ns STREQUAL "")
  set(code "${body}")
else()
  set(code "namespace ${ns} {\n\n${body}\n} // namespace ${ns}\n")
endif()
file(WRITE ${OUT_FILE}.tmp "// Generated from ${PO_FILE}; do not edit.\n#include <string_view>\n\n${code}")
file(COPY_FILE ${OUT_FILE}.tmp ${OUT_FILE} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT_FILE}.tmp)
