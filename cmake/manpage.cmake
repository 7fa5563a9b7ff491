# Writes the manual page tamsel.1 from the program's own usage text (`tamsel -h`), so the two
# never disagree. Run as: cmake -DEXE=<tamsel> -DOUT=<tamsel.1> -DVERSION=<v> -DDATE=<yyyy-mm-dd> -P manpage.cmake

execute_process(COMMAND "${EXE}" -h OUTPUT_VARIABLE usage RESULT_VARIABLE rc
  ENCODING UTF-8)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} -h failed (${rc})")
endif()

# roff reads "-" as a hyphen and a leading "." or "'" as a request.
function(roff_escape out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The usage lists each option as "  -name [value]" followed by "    <tab>what it does".
string(REPLACE "\n" ";" lines "${usage}")
set(options "")
set(synopsis "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  -([a-z]+)( ([a-z]+))?$")
    set(name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_3}")
    if(value)
      string(APPEND options ".TP\n.BI \\-${name} \" ${value}\"\n")
      string(APPEND synopsis " [\\fB\\-${name}\\fR \\fI${value}\\fR]")
    else()
      string(APPEND options ".TP\n.B \\-${name}\n")
      string(APPEND synopsis " [\\fB\\-${name}\\fR]")
    endif()
  elseif(line MATCHES "^ +\t(.*)$")
    roff_escape(text "${CMAKE_MATCH_1}")
    string(APPEND options "${text}\n")
  endif()
endforeach()
if(options STREQUAL "")
  message(FATAL_ERROR "no options found in the usage of ${EXE}:\n${usage}")
endif()

string(STRIP "${synopsis}" synopsis)
file(WRITE "${OUT}" ".\\\" Generated from the output of tamsel -h; edit cmake/manpage.cmake instead.
.TH TAMSEL 1 \"${DATE}\" \"Tamsel ${VERSION}\" \"User Commands\"
.SH NAME
tamsel \\- installer and launcher for recompiled PC ports of games
.SH SYNOPSIS
.B tamsel
${synopsis}
.SH DESCRIPTION
Tamsel builds a recomp, a recompiled PC port of a game, on this machine from the user's own
copy of the game. It finds the game, downloads the port's sources, runs the port's setup in a
hidden terminal while showing its progress, and then offers to play the result.
The game folder is only ever read.
.PP
One Tamsel executable serves one game project, whose manifest is built into it; in all\\-games
mode it opens on a list of projects instead.
.SH OPTIONS
${options}.PP
Options take one or two dashes; values follow \\fB=\\fR or come as the next argument;
switches are bare (on) or \\fB=true\\fR / \\fB=false\\fR.
.TP
.B \\-h
print the usage and quit.
.SH EXIT STATUS
0 normally, 1 after a fatal error (it is logged, printed and shown in a message box),
2 for a bad option. With \\fB\\-check\\fR: 0 when the manifest is sound, 1 when it has
errors or cannot be read.
.SH ENVIRONMENT
.TP
.B XDG_CONFIG_HOME
where the folder \\fItamsel\\fR with the saved state and the launcher log lives
(default \\fI~/.config\\fR).
.TP
.BR SSL_CERT_FILE \", \" SSL_CERT_DIR
the certificates that secure downloads are checked against, instead of the system's store.
.SH FILES
.TP
.I ~/.config/tamsel/<project>.json
the saved state of a project: build root, game folder, last built revision, ticked targets.
.TP
.I ~/.config/tamsel/launcher.log
one line per start, finished build and fatal error.
.TP
.I ~/recomp/logs/
one log per build, in the build root.
")
