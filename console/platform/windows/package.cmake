# The Windows edition as one ZIP: console-programs-VERSION-windows-x86_64.zip with the three
# programs, the README in German and English (text with CRLF line ends) and the license.
# cpack -G ZIP in the build folder makes it.
set(windows_docs ${CMAKE_BINARY_DIR}/windows-docs)
file(MAKE_DIRECTORY ${windows_docs})
foreach(doc LIESMICH.txt README.txt)
    file(READ ${CMAKE_CURRENT_LIST_DIR}/${doc} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${windows_docs}/${doc} "${text}")
endforeach()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${windows_docs}/LICENSE.txt "${text}")
install(TARGETS transfer guess lotto RUNTIME DESTINATION . COMPONENT programs)
install(FILES ${windows_docs}/LIESMICH.txt ${windows_docs}/README.txt ${windows_docs}/LICENSE.txt
    DESTINATION . COMPONENT programs)
set(CPACK_PACKAGE_NAME console-programs)
set(CPACK_PACKAGE_VENDOR "console programs project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_GENERATOR ZIP)
# A user copies the programs, not their debug information: about half their size.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Only the programs and their papers; the library's development files are for Linux.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};programs;/")
include(CPack)
