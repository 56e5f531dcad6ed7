# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE), after any
# -D given to cpack: the packages are named by the version they carry.
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-x64")
if(CPACK_GENERATOR STREQUAL "ZIP")
  string(APPEND CPACK_PACKAGE_FILE_NAME "-portable")
  # One folder, Trelvik, holding what the install rules deploy.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX /Trelvik)
endif()
