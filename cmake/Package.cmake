# What `cmake --install` puts where.
if(NOT WIN32)
  # The README keeps its picture beside it, as in the source tree.
  set(QUORVEL_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel")
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${QUORVEL_INSTALL_DOCDIR}")
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION "${QUORVEL_INSTALL_DOCDIR}/docs")
endif()
