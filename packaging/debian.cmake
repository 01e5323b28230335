# `cpack -G DEB` in a Release build directory makes two Debian packages, as Debian does for a
# library with programs: console-programs (the programs and their manual pages) and
# libconsole-dev (the static library, headers, CMake and pkg-config files, console(3)).
# Binaries are stripped, their debug information split off into console-programs-dbgsym
# (a .ddeb, as Debian's own builds make them). Configure as packagers do: the flags of
# dpkg-buildflags, CMAKE_INSTALL_PREFIX=/usr (so the library and its pkg-config file land in
# the multiarch directory lib/<triplet>) and CONSOLE_PROGRAM_DIR=games (where Debian puts
# the programs of a package in section games).

foreach(package console-programs libconsole-dev)
    if(package STREQUAL console-programs)
        set(component programs)
    else()
        set(component dev)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    set(changelog_copy ${CMAKE_BINARY_DIR}/doc/${package}/changelog)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${changelog_copy} COPYONLY)
    console_install_gzipped(${changelog_copy} ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
        ${component})
endforeach()

set(CPACK_PACKAGE_NAME console-programs)
set(CPACK_PACKAGE_VENDOR "console programs project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "console programs project <maintainers@console-programs.example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME console-programs)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_DEBUGINFO_PACKAGE ON)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
"German console programs: bank transfer form, number guessing, lottery
transfer fills in a pre-printed German bank transfer form
(Ueberweisungsauftrag) on a printer: a start screen, twelve entries, then
eighteen printed lines in code page 437. guess is a number-guessing game
from 1 to 50; lotto draws six lottery numbers out of 1 to 49.
.
The programs run on any ANSI terminal of at least 40 columns and 24 rows,
and print to a printer device, a named pipe, a file or a command such as
lp. Manual pages in English and German.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libconsole-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
"console library of the German console programs (development files)
A static C++20 library of console services for small interactive German
programs: a text screen of 25 rows with colours, a line editor, numbers
of single and double width, a random generator, and a printer with field
templates.
.
This package holds the static library, its headers, the CMake package,
the pkg-config file and the manual page console(3).")

include(CPack)
