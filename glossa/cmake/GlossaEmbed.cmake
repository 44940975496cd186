# glossa_embed_po(TARGET <target> FILE <po file> SYMBOL <qualified function name>)
#
# Compiles a PO file into <target>: at build time a source file is generated that defines
# `std::string_view <SYMBOL>()` returning the file's exact bytes. The caller declares the
# function itself. The file is regenerated whenever the PO file changes.
set(GLOSSA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_po.cmake CACHE INTERNAL "")

function(glossa_embed_po)
  cmake_parse_arguments(ARG "" "TARGET;FILE;SYMBOL" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_FILE OR NOT ARG_SYMBOL)
    message(FATAL_ERROR "glossa_embed_po needs TARGET, FILE and SYMBOL")
  endif()
  get_filename_component(po_file ${ARG_FILE} ABSOLUTE)
  string(MAKE_C_IDENTIFIER "${ARG_SYMBOL}" stem)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/glossa_embed/${ARG_TARGET}/${stem}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DPO_FILE=${po_file} -DOUT_FILE=${out} -DSYMBOL=${ARG_SYMBOL}
            -P ${GLOSSA_EMBED_SCRIPT}
    DEPENDS ${po_file} ${GLOSSA_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_FILE} as ${ARG_SYMBOL}()"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${out})
endfunction()
