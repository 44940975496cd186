# Run as `cmake -DXGETTEXT=... -DDOMAIN=... -DOUT_FILE=... -DROOT=... -DKEYWORDS=a|b
# -DSOURCES=x|y -P template_pot.cmake`. Sources are named relative to ROOT so that the template's
# "#:" lines do not depend on where the checkout is; xgettext runs in a UTF-8 locale, as it
# otherwise drops the non-ASCII characters of the msgids ("…").
string(REPLACE "|" ";" keywords "${KEYWORDS}")
string(REPLACE "|" ";" sources "${SOURCES}")
set(args --language=C++ --from-code=UTF-8 --keyword= --add-location=file --sort-by-file
         --package-name=${DOMAIN} --msgid-bugs-address= -o ${OUT_FILE}.tmp)
foreach(keyword IN LISTS keywords)
  list(APPEND args --keyword=${keyword})
endforeach()
set(relative "")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH name ${ROOT} ${source})
  list(APPEND relative ${name})
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${XGETTEXT} ${args} ${relative}
  WORKING_DIRECTORY ${ROOT}
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
# xgettext warns about every msgid with non-ASCII characters; only a failure matters.
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed for ${DOMAIN}:\n${errors}")
endif()
file(COPY_FILE ${OUT_FILE}.tmp ${OUT_FILE})
file(REMOVE ${OUT_FILE}.tmp)
