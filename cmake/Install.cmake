# Installation: the programs to bin, the manual pages to their sections,
# README and the examples to doc/kelvo, the bash completions where
# bash-completion looks for them, and a Debian package built by CPack
# (`make package`).
include(GNUInstallDirs)

# Every program the package ships: `make demo` and `make install` build these
# and nothing else (no test suite).
set(KELVO_PROGRAMS kelvo kelvo-check kelvo-dump kelvo-import)
install(TARGETS ${KELVO_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's and libraries' version notes (.comment) are of no use in an
# installed program, and stripping keeps them: they go once it is in place.
if(CMAKE_OBJCOPY)
  foreach(program ${KELVO_PROGRAMS})
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
      COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endif()

# Manual pages and the changelog are installed compressed, as Debian policy
# asks of them (`gzip -9n`: the highest level, no name or time stamp, so the
# same sources give the same bytes).
set(KELVO_GZIPPED)
function(kelvo_gzip source output)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND gzip -9nf ${plain}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  set(KELVO_GZIPPED ${KELVO_GZIPPED} ${output} PARENT_SCOPE)
endfunction()

foreach(section 1 5)
  file(GLOB pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.${section})
  foreach(page ${pages})
    get_filename_component(name ${page} NAME)
    kelvo_gzip(${page} ${PROJECT_BINARY_DIR}/man/${name}.gz)
    install(FILES ${PROJECT_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
endforeach()

# The changelog's latest entry names the version being packaged.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^kelvo \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${changelog_top}': "
                      "add an entry for version ${PROJECT_VERSION} at its top")
endif()
kelvo_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
# README, the guide to all four programs, is compressed too, as Debian asks
# of any document in doc/kelvo larger than a few kilobytes.
kelvo_gzip(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/packaging/README.md.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz ${PROJECT_BINARY_DIR}/packaging/README.md.gz
              ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man ${PROJECT_BINARY_DIR}/packaging)

add_custom_target(kelvo_docs ALL DEPENDS ${KELVO_GZIPPED})
add_custom_target(programs DEPENDS ${KELVO_PROGRAMS} kelvo_docs)

# Every file of examples/, uncompressed, as README's examples use them: the
# board's control files and kelvo-import's made-up inputs.
file(GLOB KELVO_EXAMPLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*)
install(FILES ${KELVO_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# One completion file per command, named after it: bash-completion loads
# share/bash-completion/completions/<command> the first time <command> is
# completed.  Every file in completions/ is one.
file(GLOB KELVO_COMPLETIONS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/completions/*)
install(FILES ${KELVO_COMPLETIONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The package's maintainer; a distributor sets their own address here.
set(KELVO_MAINTAINER "Kelvo developers <kelvo@example.org>" CACHE STRING
    "Maintainer of the Debian package: a name and a mail address")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kelvo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "area compiler for a bulletin-board system")
# CPack starts each line with one blank and writes an empty line as " .";
# the text is written here as it is to read.
set(CPACK_PACKAGE_DESCRIPTION [[
Kelvo compiles plain-text control files describing message areas, file
areas and newsgroups into the board's area data and index files.

It comes with kelvo-check, a linter for the control files, kelvo-dump,
which shows, checks and decompiles the compiled files, and kelvo-import,
which writes area blocks for the echoes of an echo list, a hub reply or a
tosser's configuration.]])
set(CPACK_PACKAGE_CONTACT "${KELVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completions are loaded by bash-completion; without it they lie unused.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_STRIP_FILES ON)
include(CPack)
