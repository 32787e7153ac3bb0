# Turns a tool's help text (tools/help/NAME.txt, what NAME --help prints) into what is built from it,
# so that the manual page can never say something else than --help:
#   cmake -DIN=help.txt -DOUT=NAME_help.h -P help_text.cmake
#       a header with the text as the string vornaktools::HELP
#   cmake -DIN=help.txt -DOUT=NAME.1 -DNAME=NAME -DSUMMARY=text -DVERSION=1.3 -P help_text.cmake
#       the manual page: NAME with the summary, SYNOPSIS from the usage lines up to the first blank
#       line, DESCRIPTION from the rest, each "  --option ARG   text" line (and the lines indented
#       under it) an entry of its own.
file(READ "${IN}" text)

if(OUT MATCHES "\\.h$")
  file(WRITE "${OUT}" "// Generated from the help text ${IN}; edit that file.
#pragma once
namespace vornaktools {
inline constexpr const char* HELP = R\"help(${text})help\";
}
")
  return()
endif()

# roff: a backslash is \e, a minus \-, and a line may not begin with a control character.
function(roff out line)
  string(REPLACE "\\" "\\e" line "${line}")
  string(REPLACE "-" "\\-" line "${line}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# Lines as a list: the semicolons of the text stand in for a character it never holds meanwhile.
string(ASCII 1 semicolon)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REGEX REPLACE "\n$" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

string(TOUPPER "${NAME}" title)
roff(name "${NAME}")
roff(summary "${SUMMARY}")
set(page ".TH ${title} 1 \"\" \"Vornak 140 ${VERSION}\" \"User Commands\"\n.SH NAME\n${name} \\- ${summary}\n.SH SYNOPSIS\n.nf\n")
set(part usage) # usage, then text (a paragraph) or entry (an option's text)
foreach(line IN LISTS lines)
  if(part STREQUAL "usage")
    if(line STREQUAL "")
      string(APPEND page ".fi\n.SH DESCRIPTION\n")
      set(part text)
    else()
      string(REGEX REPLACE "^usage: " "" line "${line}")
      string(REGEX REPLACE "^       " "" line "${line}")
      roff(line "${line}")
      string(APPEND page "${line}\n")
    endif()
  elseif(line STREQUAL "")
    string(APPEND page ".PP\n")
    set(part text)
  elseif(line MATCHES "^  (-[^ ]+)( [^ ]+)?(  +(.*))?$")
    roff(option "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" argument)
    roff(argument "${argument}")
    set(says "${CMAKE_MATCH_4}")
    if(argument STREQUAL "")
      string(APPEND page ".TP\n\\fB${option}\\fR\n")
    else()
      string(APPEND page ".TP\n\\fB${option}\\fR \\fI${argument}\\fR\n")
    endif()
    if(NOT says STREQUAL "")
      roff(says "${says}")
      string(APPEND page "${says}\n")
    endif()
    set(part entry)
  elseif(line MATCHES "^   +(.*)$" AND part STREQUAL "entry")
    roff(line "${CMAKE_MATCH_1}")
    string(APPEND page "${line}\n")
  else()
    if(part STREQUAL "entry")
      string(APPEND page ".PP\n")
    endif()
    string(STRIP "${line}" line)
    roff(line "${line}")
    string(APPEND page "${line}\n")
    set(part text)
  endif()
endforeach()
if(part STREQUAL "usage")
  string(APPEND page ".fi\n")
endif()
string(REPLACE "${semicolon}" ";" page "${page}")
file(WRITE "${OUT}" "${page}")
