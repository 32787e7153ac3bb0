# Each tool's help text, tools/help/NAME.txt, is compiled in as the text NAME --help prints and
# becomes its manual page, build/.../man/NAME.1, so that the two always say the same.
set(VORNAK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(VORNAK_MAN_DIR ${VORNAK_MAN_DIR} PARENT_SCOPE)
function(vornak_tool_help target summary)
  set(text ${CMAKE_CURRENT_SOURCE_DIR}/help/${target}.txt)
  set(script ${CMAKE_CURRENT_SOURCE_DIR}/help_text.cmake)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/help/${target}_help.h)
  set(page ${VORNAK_MAN_DIR}/${target}.1)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DIN=${text} -DOUT=${header} -P ${script}
    DEPENDS ${text} ${script} VERBATIM)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DIN=${text} -DOUT=${page} -DNAME=${target} -DSUMMARY=${summary}
      -DVERSION=${PROJECT_VERSION} -P ${script}
    DEPENDS ${text} ${script} VERBATIM
    COMMENT "Writing the manual page ${target}.1")
  target_sources(${target} PRIVATE ${header} ${page})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/help)
endfunction()
