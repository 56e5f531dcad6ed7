# The Windows packages `make package-windows` builds, with CPack over the same
# install rules that deploy the folder (cmake/DeployWindows.cmake), so neither
# can hold other files than the folder does:
#
#   trelvik-VERSION-x64.msi           Windows Installer package, per machine
#                                     (CPack's External generator runs
#                                     cmake/WindowsInstaller.cmake: wixl)
#   trelvik-VERSION-x64-portable.zip  the folder, to unpack anywhere
#
# VERSION and the publisher come from packaging/changelog, as the Debian
# package's do (cmake/Changelog.cmake).
find_program(TRELVIK_WIXL wixl)

set(CPACK_GENERATOR "External;ZIP")
set(CPACK_PACKAGE_NAME trelvik)
set(CPACK_PACKAGE_VERSION ${TRELVIK_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR ${TRELVIK_PUBLISHER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "complete listing of a drive in one window")
# The file names follow the version given to cpack (the upgrade test builds
# an older one with -D CPACK_PACKAGE_VERSION=...): set per generator.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagingWindowsNames.cmake)
set(CPACK_STRIP_FILES ON)

set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/WindowsInstaller.cmake)
set(CPACK_TRELVIK_WIXL "${TRELVIK_WIXL}")
set(CPACK_TRELVIK_WXS ${PROJECT_SOURCE_DIR}/packaging/windows/trelvik.wxs)
set(CPACK_TRELVIK_ICON ${PROJECT_SOURCE_DIR}/resources/trelvik.ico)
# The same for every version of Trelvik, for ever: Windows Installer finds
# the version to replace by it.
set(CPACK_TRELVIK_UPGRADE_CODE cd266cea-52ca-40ea-8bff-018071d6ce46)

include(CPack)
