# `cmake --install` of a Windows build makes a folder that runs on Windows as
# it is, what windeployqt would make (Debian has none for Windows targets):
#
#   trelvik.exe
#   the DLLs it and the plugins load, found by their imports: Qt's and the
#     compiler's runtime (libstdc++-6, libgcc_s_seh-1, libwinpthread-1)
#   plugins/platforms/qwindows.dll       the Windows platform
#   plugins/styles/qwindowsvistastyle.dll the Windows look of the controls
#   translations/qtbase_*.qm             Qt's own texts in the user's language
#   qt.conf                              tells Qt the folder is its prefix
#
# The system's own DLLs are not carried. TRELVIK_QT_TRANSLATIONS names where
# the .qm files come from: Debian's qt6-translations-l10n when cross-building,
# Qt's own translations folder on Windows.

if(CMAKE_CROSSCOMPILING)
  set(trelvik_default_translations /usr/share/qt6/translations)
else()
  set(trelvik_default_translations "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}")
endif()
set(TRELVIK_QT_TRANSLATIONS "${trelvik_default_translations}" CACHE PATH
    "Where the deployed folder's Qt translations (qtbase_*.qm) come from")

install(TARGETS trelvik RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION plugins/platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION plugins/styles)
install(DIRECTORY "${TRELVIK_QT_TRANSLATIONS}/" DESTINATION translations
        FILES_MATCHING PATTERN "qtbase_*.qm")
install(FILES ${PROJECT_SOURCE_DIR}/resources/qt.conf DESTINATION .)

# Where the DLLs are looked for: Qt's own folder, and the compiler's for its
# runtime.
get_target_property(trelvik_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT trelvik_qt_core)
  get_target_property(trelvik_qt_core Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(trelvik_qt_bin "${trelvik_qt_core}" DIRECTORY)
set(trelvik_dll_folders "${trelvik_qt_bin}")
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE trelvik_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${trelvik_runtime}")
    get_filename_component(trelvik_runtime_folder "${trelvik_runtime}" DIRECTORY)
    list(APPEND trelvik_dll_folders "${trelvik_runtime_folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES trelvik_dll_folders)
file(GLOB trelvik_qt_dlls "${trelvik_qt_bin}/*.dll")
find_program(TRELVIK_OBJDUMP NAMES ${TRELVIK_MINGW}-objdump objdump)

install(CODE "
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${TRELVIK_OBJDUMP}\")
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES \"$<TARGET_FILE:trelvik>\"
    MODULES \"$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>\"
            \"$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>\"
    DIRECTORIES ${trelvik_dll_folders}
    # Only Qt's DLLs and the compiler's come along; the rest are the system's.
    PRE_INCLUDE_REGEXES \"^[Qq]t6\" \"^lib(stdc\\\\+\\\\+|gcc_s|winpthread)\"
    PRE_EXCLUDE_REGEXES \".*\"
    RESOLVED_DEPENDENCIES_VAR trelvik_dlls
    UNRESOLVED_DEPENDENCIES_VAR trelvik_missing)
  # On a case-sensitive disk (a cross-build) the names that come back in lower
  # case, as Windows compares them, miss Qt's Qt6Core.dll and the like: match
  # those against Qt's own DLLs without regard to case.
  set(trelvik_still_missing \"\")
  foreach(trelvik_name IN LISTS trelvik_missing)
    set(trelvik_match \"\")
    foreach(trelvik_dll ${trelvik_qt_dlls})
      get_filename_component(trelvik_dll_name \"\${trelvik_dll}\" NAME)
      string(TOLOWER \"\${trelvik_dll_name}\" trelvik_dll_name)
      string(TOLOWER \"\${trelvik_name}\" trelvik_wanted)
      if(trelvik_dll_name STREQUAL trelvik_wanted)
        set(trelvik_match \"\${trelvik_dll}\")
      endif()
    endforeach()
    if(trelvik_match)
      list(APPEND trelvik_dlls \"\${trelvik_match}\")
    else()
      list(APPEND trelvik_still_missing \"\${trelvik_name}\")
    endif()
  endforeach()
  if(trelvik_still_missing)
    message(FATAL_ERROR \"DLLs not found for the deployed folder: \${trelvik_still_missing}\")
  endif()
  file(INSTALL \${trelvik_dlls} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
")

# A stripped install (`cmake --install --strip`, and CPack's packages, see
# cmake/PackagingWindows.cmake) strips the DLLs as well as the program: Qt's
# and the compiler's carry their debugging sections, a third of their size.
# Stripping writes a new time stamp into a PE file's header: the changelog's
# date (as dpkg's SOURCE_DATE_EPOCH), so that every stripped install of one
# build holds the same bytes, the installer's and the zip's alike.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE trelvik_deployed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\"
                                       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.exe\")
    foreach(trelvik_binary IN LISTS trelvik_deployed)
      execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=${TRELVIK_CHANGELOG_EPOCH}
                              \"${CMAKE_STRIP}\" --strip-unneeded \"\${trelvik_binary}\"
                      RESULT_VARIABLE trelvik_strip_result)
      if(NOT trelvik_strip_result EQUAL 0)
        message(FATAL_ERROR \"could not strip \${trelvik_binary}\")
      endif()
    endforeach()
  endif()
")
