# Puts the page together: the template with its script, the worker's script
# and the two modules' JavaScript (each with its module inlined) in place of
# its markers. The modules' texts sit in <script type="text/plain">
# elements, which end at the first "</script" and change their parsing at a
# "<!--": a text holding either is refused.
#   cmake -DTEMPLATE=page.html -DSCRIPT=page.js -DWORKER=worker.js
#         -DSIMD128=simd128.js -DPLAIN=plain.js -DVERSION=1.0.0 -DOUTPUT=quorvel.html -P AssemblePage.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${TEMPLATE}" page)
foreach(part SCRIPT WORKER SIMD128 PLAIN)
  file(READ "${${part}}" text)
  string(TOLOWER "${text}" lower)
  foreach(breaking "</script" "<!--")
    string(FIND "${lower}" "${breaking}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${${part}} holds \"${breaking}\", which would end or upset its element of the page")
    endif()
  endforeach()
  string(FIND "${page}" "@${part}@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TEMPLATE} has no @${part}@")
  endif()
  string(REPLACE "@${part}@" "${text}" page "${page}")
endforeach()
string(FIND "${page}" "@VERSION@" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TEMPLATE} has no @VERSION@")
endif()
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
