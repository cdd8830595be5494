# Installation and the Debian package: programs in /usr/bin, what they read in
# /usr/share/declaratii (the program finds it there through ProgramFiles::Shipped), a manual page
# made by help2man from each command-line tool's Romanian --help, a desktop entry with its icon.
# `cpack -G DEB` in the build folder (scripts/package.sh) makes the package.

set(DECLARATII_DATADIR ${CMAKE_INSTALL_DATADIR}/declaratii)
find_program(HELP2MAN_PROGRAM help2man)
set(DECLARATII_MAN_PAGES)

# declaratii_install_tool(<target> "<one-line description>"): the tool in /usr/bin and its manual
# page in section 1; a tool the package ships needs only this line.
function(declaratii_install_tool target description)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  declaratii_man_page(${target} $<TARGET_FILE:${target}> "${description}" ${target})
endfunction()

# declaratii_man_page(<name> <program> "<description>" <depends>): <name>.1.gz from the
# program's --help and --version, installed into the manual's section 1.
function(declaratii_man_page name program description depends)
  if(NOT HELP2MAN_PROGRAM)
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${name}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${HELP2MAN_PROGRAM} --no-info --no-discard-stderr --section=1 --name=${description}
            --version-string=${PROJECT_VERSION} --source=Declaratii "--manual=Comenzi Declaratii"
            --output=${page} ${program}
    COMMAND gzip -9nf ${page}
    DEPENDS ${depends}
    COMMENT "Pagina de manual ${name}(1)" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY DECLARATII_MAN_PAGES ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# The program and the tools it starts (looked up beside it).
install(TARGETS declaratii RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
declaratii_install_tool(d406export "exporta si valideaza declaratia D406 (SAF-T) a unei firme")
declaratii_install_tool(saftcheck "verifica o declaratie D406 (SAF-T) cu schema si sumele ei")
declaratii_install_tool(efactcheck "verifica o factura electronica UBL 2.1 cu regulile CIUS-RO")
declaratii_install_tool(efactura "face o cerere de schimb e-Factura pentru programul Declaratii")
declaratii_install_tool(efactura-simulator "simulator local al serviciului e-Factura")
declaratii_install_tool(raport "ruleaza un raport din catalog si scrie rezultatul in xlsx, csv sau dbf")

# The company databases' administration tool: a script over psql.
configure_file(${CMAKE_SOURCE_DIR}/admin/declaratii-admin ${CMAKE_BINARY_DIR}/admin/declaratii-admin @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CMAKE_BINARY_DIR}/admin/declaratii-admin DESTINATION ${CMAKE_INSTALL_BINDIR})
declaratii_man_page(declaratii-admin ${CMAKE_BINARY_DIR}/admin/declaratii-admin
  "creeaza si aduce la zi bazele de date ale firmelor Declaratii" ${CMAKE_SOURCE_DIR}/admin/declaratii-admin)

# The server SQL the tool builds and upgrades company databases from, in file order.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/server/ DESTINATION ${DECLARATII_DATADIR}/sql
        FILES_MATCHING PATTERN "*.sql")
# The report layouts, and the published schemas the checkers validate against.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/reports/Rapoarte/ DESTINATION ${DECLARATII_DATADIR}/Rapoarte)
set(DECLARATII_SHARED ${CMAKE_SOURCE_DIR}/../shared)
if(EXISTS ${DECLARATII_SHARED}/schemas/saft AND EXISTS ${DECLARATII_SHARED}/schemas/ubl)
  install(DIRECTORY ${DECLARATII_SHARED}/schemas/saft/ DESTINATION ${DECLARATII_DATADIR}/schemas
          FILES_MATCHING PATTERN "*.xsd")
  install(DIRECTORY ${DECLARATII_SHARED}/schemas/ubl/ DESTINATION ${DECLARATII_DATADIR}/ubl
          PATTERN "README.md" EXCLUDE)
else()
  message(WARNING "Schemele publicate lipsesc din ${DECLARATII_SHARED}/schemas: pachetul nu le va contine")
endif()
if(EXISTS ${DECLARATII_SHARED}/efactura/samples)
  install(DIRECTORY ${DECLARATII_SHARED}/efactura/samples/ DESTINATION ${DECLARATII_DATADIR}/efactura-exemple
          FILES_MATCHING PATTERN "*.xml")
endif()

# The desktop entry and its icon.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/declaratii.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/declaratii.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The package's own files and control data.
include(${CMAKE_SOURCE_DIR}/packaging/Package.cmake)

get_property(DECLARATII_MAN_PAGES GLOBAL PROPERTY DECLARATII_MAN_PAGES)
add_custom_target(manpages ALL DEPENDS ${DECLARATII_MAN_PAGES})
