# What the Debian package carries besides the programs and the shipped data (cmake/Install.cmake):
# the copyright file and changelog Debian asks for, the program's own manual page, the updater's
# signing key, the user guide (Markdown and HTML, with the windows' screenshots), and the package's
# control data for CPack.

set(DECLARATII_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/declaratii)
set(DECLARATII_MAINTAINER "Declaratii maintainers <maintainers@users.noreply.c-seed-b87ec3c4.example>")

# Debian's copyright file and changelog (a native package: changelog.gz, compressed reproducibly).
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nfk ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(packagedocs ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${DECLARATII_DOCDIR})

# The program's manual page, from its --help like the tools'.
declaratii_man_page(declaratii $<TARGET_FILE:declaratii> "programul de birou pentru D406, e-Factura si rapoarte" declaratii)

# The key whose signature a new updater must carry (the private half stays with the publisher).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/updater-key.pem DESTINATION ${DECLARATII_DATADIR})

# The user guide: beside the program in a build tree (ghid/), under share/declaratii when
# installed, where the Help menu opens it; HTML made from the Markdown when cmark-gfm is there.
set(DECLARATII_GUIDE_DIR ${CMAKE_BINARY_DIR}/app/ghid)
set(DECLARATII_GUIDE_MD ${CMAKE_SOURCE_DIR}/docs/ghid.md)
file(GLOB DECLARATII_SCREENSHOTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/screenshots/*.png)
find_program(CMARK_GFM_PROGRAM cmark-gfm)
set(guide_outputs ${DECLARATII_GUIDE_DIR}/ghid.md)
if(CMARK_GFM_PROGRAM)
  list(APPEND guide_outputs ${DECLARATII_GUIDE_DIR}/ghid.html)
endif()
add_custom_command(OUTPUT ${guide_outputs}
  COMMAND ${CMAKE_COMMAND} -DMARKDOWN=${DECLARATII_GUIDE_MD} -DOUT=${DECLARATII_GUIDE_DIR}
          -DCMARK=${CMARK_GFM_PROGRAM} "-DSCREENSHOTS=${DECLARATII_SCREENSHOTS}"
          -P ${CMAKE_CURRENT_LIST_DIR}/MakeGuide.cmake
  DEPENDS ${DECLARATII_GUIDE_MD} ${DECLARATII_SCREENSHOTS} ${CMAKE_CURRENT_LIST_DIR}/MakeGuide.cmake
  COMMENT "Ghidul utilizatorului" VERBATIM)
add_custom_target(guide ALL DEPENDS ${guide_outputs})
install(DIRECTORY ${DECLARATII_GUIDE_DIR}/ DESTINATION ${DECLARATII_DATADIR}/ghid)

# The package's control data. Libraries come from dpkg-shlibdeps; what runs beside the program is named.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME declaratii)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DECLARATII_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DECLARATII_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "raportari fiscale romanesti: D406 SAF-T, e-Factura, rapoarte")
# Lines of at most 72 characters (CPack indents each by one space).
set(CPACK_PACKAGE_DESCRIPTION
  "Program de birou pentru contabili: pregateste declaratia D406 (SAF-T),\nfacturile electronice e-Factura, rapoarte si interogari peste baza de\ndate PostgreSQL a firmei. Contine programul, uneltele din linia de\ncomanda, fisierele SQL ale serverului si unealta declaratii-admin,\ncare creeaza si aduce la zi bazele de date ale firmelor.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "postgresql-client, default-jre-headless | java-runtime-headless, libsaxonhe-java")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "postgresql-15, postgresql-plpython3-15, postgresql-contrib")
set(CPACK_STRIP_FILES ON)
include(CPack)
