# What `cmake --install` puts under the prefix, and the Debian package
# (scripts/package) made from the same rules:
#   bin/keyrental, bin/keyrental-admin
#   share/man/man1/keyrental.1, keyrental-admin.1
#   share/keyrental/printers/*.KOD      the samples keyrental-admin init copies
#   share/keyrental/schemas/*.schema    the four registers as create schemas
#   share/bash-completion/completions/keyrental-admin
#   share/doc/keyrental/README.md, LICENSE, copyright
#   share/doc/keyrental/docs/*.md     the pages the README links to
# The package has the manual pages compressed and a changelog.gz.

# Everything goes in component "runtime", except the manual pages: plain
# ones for `cmake --install` (component "man"), compressed ones and the
# changelog for the package only (component "debian", left out of a
# plain install).
install(TARGETS keyrental keyrental-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

set(_man_pages ${CMAKE_SOURCE_DIR}/docs/man/keyrental.1 ${CMAKE_SOURCE_DIR}/docs/man/keyrental-admin.1)
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)
find_program(GZIP gzip)
if(GZIP)
  set(_gz_files "")
  foreach(file ${_man_pages} ${CMAKE_SOURCE_DIR}/docs/changelog)
    get_filename_component(_name ${file} NAME)
    set(_gz ${CMAKE_BINARY_DIR}/packaging/${_name}.gz)
    add_custom_command(OUTPUT ${_gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
      COMMAND ${GZIP} -n -9 -c ${file} > ${_gz}
      DEPENDS ${file} VERBATIM)
    list(APPEND _gz_files ${_gz})
  endforeach()
  add_custom_target(packaging_files ALL DEPENDS ${_gz_files})
  list(GET _gz_files 0 _gz_first)
  list(GET _gz_files 1 _gz_second)
  list(GET _gz_files 2 _gz_changelog)
  install(FILES ${_gz_first} ${_gz_second} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${_gz_changelog} RENAME changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()

file(GLOB _printers ${CMAKE_SOURCE_DIR}/tools/admin/printers/*.KOD)
install(FILES ${_printers} DESTINATION ${CMAKE_INSTALL_DATADIR}/keyrental/printers COMPONENT runtime)
file(GLOB _schemas ${CMAKE_SOURCE_DIR}/tools/admin/schemas/*.schema)
install(FILES ${_schemas} DESTINATION ${CMAKE_INSTALL_DATADIR}/keyrental/schemas COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/tools/admin/keyrental-admin.bash-completion
        RENAME keyrental-admin DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT runtime)
# The README links to docs/NAME.md: the same tree beside it keeps the links.
file(GLOB _doc_pages ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${_doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE RENAME copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

# The Debian package: the runtime libraries found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keyrental)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "keyrental maintainers <keyrental@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "key-lending desk for text terminals")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "keyrental runs a key-lending desk in an 80 x 25 text terminal: customers,\nkeys lent under one receipt number, returns and printed lists, on its own\nISAM record manager. keyrental-admin makes, checks and repairs the\nregisters.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# One package of the runtime files and the compressed pages.
set(CPACK_COMPONENTS_ALL runtime debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
