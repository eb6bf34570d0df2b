# Installation: the programs to bin, the manual pages to their sections, and
# a Debian package built by CPack (`make package`).
include(GNUInstallDirs)

install(TARGETS kelvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool kelvo-dump kelvo-check kelvo-import)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

file(GLOB KELVO_MAN1 ${PROJECT_SOURCE_DIR}/man/*.1)
file(GLOB KELVO_MAN5 ${PROJECT_SOURCE_DIR}/man/*.5)
install(FILES ${KELVO_MAN1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KELVO_MAN5} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# Bash completion, one file per command.
file(GLOB KELVO_COMPLETIONS ${PROJECT_SOURCE_DIR}/completions/*)
install(FILES ${KELVO_COMPLETIONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/examples/msgarea.ctl ${PROJECT_SOURCE_DIR}/examples/filearea.ctl
              ${PROJECT_SOURCE_DIR}/examples/newsgrps.ctl
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kelvo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "area compiler for a bulletin-board system")
set(CPACK_PACKAGE_DESCRIPTION "Kelvo compiles plain-text control files describing message areas, file areas\n and newsgroups into the board's area data and index files, and comes with\n kelvo-check, a linter for the control files, kelvo-dump, which shows,\n checks and decompiles the compiled files, and kelvo-import, which writes\n area blocks for the echoes of an echo list, a hub reply or a tosser.")
set(CPACK_PACKAGE_CONTACT "Kelvo developers <kelvo@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelvo developers <kelvo@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
