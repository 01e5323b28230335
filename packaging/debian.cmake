# `cpack -G DEB` in a Release build directory makes the Debian package.
set(CPACK_PACKAGE_NAME console-programs)
set(CPACK_PACKAGE_VENDOR "console programs project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "German console programs: bank transfer form, number guessing, lottery draw")
set(CPACK_PACKAGE_DESCRIPTION
"transfer fills in a pre-printed German bank transfer form (Ueberweisungsauftrag)
on a printer: a start screen, twelve entries, then eighteen printed lines in code page 437.
guess is a number-guessing game from 1 to 50; lotto draws six lottery numbers out of 1 to 49.

The programs run on any ANSI terminal of at least 40 columns and 24 rows and print to a
printer device, a named pipe, a file or a command such as lp. The package also holds their console library
(static library, headers, CMake package and pkg-config file) for programs of the same kind,
and manual pages in English and German.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "console programs project <maintainers@console-programs.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
