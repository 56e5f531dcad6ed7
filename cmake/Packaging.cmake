# The Debian package `make package` builds: CPack's DEB generator over the same
# install rules as `make install`, so what the package holds cannot drift from
# what the project installs. The version and the maintainer come from
# packaging/changelog (cmake/Changelog.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvik)
set(CPACK_PACKAGE_VERSION ${TRELVIK_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT ${TRELVIK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "complete listing of a drive in one window")
# Lines under 80 characters, as dpkg shows them: CPack does not wrap them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Trelvik lists every folder and file of a drive, one full path per line,"
       "into a live view while it walks the drive depth first, counts the lines"
       "and writes the listing to a text file of your choosing. Symbolic links"
       "are listed but never followed, and names are ordered the same way in"
       "every locale, so two listings of the same tree can be compared."
       ""
       "The folder listed is the root folder, or the one named by the"
       "environment variable TRELVIK_DRIVE_C.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped as Debian's own packages are (see scripts/package-strip.sh).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Wayland sessions run it natively with qt6-wayland (through XWayland without
# it); Qt's own texts follow the desktop's language with the translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
