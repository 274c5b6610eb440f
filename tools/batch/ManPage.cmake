# Makes the man page quorvel-batch.1 from the program's own help: help2man
# turns --help into its sections, and the subcommands' help is included as
# a section of its own, each as the program prints it.
#   cmake -DHELP2MAN=help2man -DPROGRAM=quorvel-batch -DVERSION=1.0.0 -DWORK=dir -DOUTPUT=quorvel-batch.1
#         -P ManPage.cmake
cmake_minimum_required(VERSION 3.25)
set(include "${WORK}/quorvel-batch.h2m")
set(text "[SUBCOMMANDS]\n")
foreach(sub analyse sweep)
  execute_process(COMMAND "${PROGRAM}" ${sub} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(NOT failed EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${sub} --help failed: ${failed}")
  endif()
  # Roff takes a line that starts with a dot or a quote as a request, and a backslash as an escape.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS ${sub}\n.nf\n${help}.fi\n")
endforeach()
string(APPEND text "[SEE ALSO]\nThe Quorvel README and docs/ folder, installed under share/doc/quorvel.\n")
file(WRITE "${include}" "${text}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --version-string=${VERSION}
    "--name=simulate periodic precipitation (Liesegang banding) in a gel column" "--include=${include}"
    "--output=${OUTPUT}" "${PROGRAM}"
  RESULT_VARIABLE failed)
if(NOT failed EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${failed}")
endif()
