# What `cmake --install` puts where, and the Windows download.
if(WIN32)
  # Texts for a Windows user, with the line ends Notepad expects; their
  # sources keep LF, as the repository does.
  foreach(text README HOWTO)
    configure_file("${PROJECT_SOURCE_DIR}/packaging/${text}.txt.in" "${PROJECT_BINARY_DIR}/${text}.txt" @ONLY
      NEWLINE_STYLE CRLF)
    install(FILES "${PROJECT_BINARY_DIR}/${text}.txt" DESTINATION .)
  endforeach()
  # The programs draw their figures' text with the font built into them: its
  # licence goes with every copy.
  configure_file("${PROJECT_SOURCE_DIR}/tools/figures/fonts/LICENSE" "${PROJECT_BINARY_DIR}/FONT-LICENSE.txt" @ONLY
    NEWLINE_STYLE CRLF)
  install(FILES "${PROJECT_BINARY_DIR}/FONT-LICENSE.txt" DESTINATION .)
  configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_BINARY_DIR}/LICENSE.txt" @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${PROJECT_BINARY_DIR}/LICENSE.txt" DESTINATION .)

  # `cmake --build build/windows --target package` makes quorvel-<version>-win64.zip
  # in the build folder: the three programs without their debug sections.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME quorvel)
  set(CPACK_PACKAGE_VENDOR Quorvel)
  # Kept apart: CPack's module sets CPACK_PACKAGE_FILE_NAME to the source package's.
  set(QUORVEL_PACKAGE_FILE_NAME "quorvel-${PROJECT_VERSION}-win64")
  set(CPACK_PACKAGE_FILE_NAME "${QUORVEL_PACKAGE_FILE_NAME}")
  set(CPACK_STRIP_FILES ON)
  include(CPack)
else()
  # The README keeps its picture beside it, as in the source tree.
  set(QUORVEL_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel")
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/CITATION.cff"
    "${PROJECT_SOURCE_DIR}/CHANGELOG.md" DESTINATION "${QUORVEL_INSTALL_DOCDIR}")
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION "${QUORVEL_INSTALL_DOCDIR}/docs")
  install(FILES "${PROJECT_SOURCE_DIR}/tools/figures/fonts/LICENSE" DESTINATION "${QUORVEL_INSTALL_DOCDIR}"
    RENAME FONT-LICENSE)
endif()
