# glossa_template(DOMAIN <domain> OUTPUT <file.pot> KEYWORDS <keyword>... SOURCES <file>...)
#
# Makes the translation template of a text domain at build time with xgettext: every string
# literal passed to one of KEYWORDS (xgettext's spelling: "tr", "trn:1,2") in SOURCES. The
# target <domain>-pot builds it with everything else, so the catalogue checks and a translator
# always find a current template in the build folder.
find_program(GLOSSA_XGETTEXT xgettext REQUIRED)
set(GLOSSA_TEMPLATE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/template_pot.cmake CACHE INTERNAL "")

function(glossa_template)
  cmake_parse_arguments(ARG "" "DOMAIN;OUTPUT" "KEYWORDS;SOURCES" ${ARGN})
  if(NOT ARG_DOMAIN OR NOT ARG_OUTPUT OR NOT ARG_KEYWORDS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "glossa_template needs DOMAIN, OUTPUT, KEYWORDS and SOURCES")
  endif()
  list(JOIN ARG_KEYWORDS "|" keywords)
  list(JOIN ARG_SOURCES "|" sources)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DXGETTEXT=${GLOSSA_XGETTEXT} -DDOMAIN=${ARG_DOMAIN}
            -DOUT_FILE=${ARG_OUTPUT} -DROOT=${PROJECT_SOURCE_DIR} "-DKEYWORDS=${keywords}"
            "-DSOURCES=${sources}" -P ${GLOSSA_TEMPLATE_SCRIPT}
    DEPENDS ${ARG_SOURCES} ${GLOSSA_TEMPLATE_SCRIPT}
    COMMENT "Making the translation template ${ARG_DOMAIN}.pot"
    VERBATIM)
  add_custom_target(${ARG_DOMAIN}-pot ALL DEPENDS ${ARG_OUTPUT})
endfunction()
