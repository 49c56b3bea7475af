# What a user installs: `make package` (cpack) builds a Debian package here
# and the NSIS installer on Windows. Both put the programs and the schema in
# the program folder only; every data file lives in the user's data folder
# (platform::app_data_base), which neither installing nor removing touches.
include(GNUInstallDirs)

install(TARGETS tamsu tamsu-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The service looks for the schema in ../share/tamsu/sql beside its folder.
install(FILES ${TAMSU_SQL_DIR}/mysql_dump_schema.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/tamsu/sql)

if(WIN32)
  # The DLLs of the libraries (vcpkg's and the compiler's) go beside the
  # programs; the system's own stay out. Qt comes with its plug-ins through
  # windeployqt.
  install(TARGETS tamsu tamsu-server RUNTIME_DEPENDENCIES
    PRE_EXCLUDE_REGEXES "api-ms-.*" "ext-ms-.*"
    POST_EXCLUDE_REGEXES ".*[Ss]ystem32/.*\\.dll"
    DIRECTORY ${CMAKE_INSTALL_BINDIR})
  qt_generate_deploy_app_script(TARGET tamsu OUTPUT_SCRIPT tamsu_qt_deploy NO_UNSUPPORTED_PLATFORM_ERROR)
  install(SCRIPT ${tamsu_qt_deploy})
else()
  install(FILES ${CMAKE_SOURCE_DIR}/app/tamsu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/app/icons/tamsu.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${CMAKE_SOURCE_DIR}/app/icons/tamsu.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()

set(CPACK_PACKAGE_NAME tamsu)
set(CPACK_PACKAGE_VENDOR "塔穗系统")
set(CPACK_PACKAGE_CONTACT "塔穗系统开发组 <tamsu@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "塔穗系统：村委会户籍、专项档案与内网办公")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "塔穗系统")
set(CPACK_PACKAGE_EXECUTABLES tamsu "塔穗系统")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

# Debian: /usr, dependencies read off the programs' libraries.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-qpa-plugins")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Windows: the NSIS installer the update check downloads and starts
# (tamsu-<version>-setup.exe), with shortcuts in the start menu and on the
# desktop, replacing an earlier installation in place.
set(CPACK_NSIS_PACKAGE_NAME "塔穗系统")
set(CPACK_NSIS_DISPLAY_NAME "塔穗系统")
set(CPACK_NSIS_DEFINES "Unicode true")
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/app/icons/tamsu.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/app/icons/tamsu.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\tamsu.exe")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY bin)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN tamsu.exe)
set(CPACK_CREATE_DESKTOP_LINKS tamsu)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")

if(WIN32)
  set(CPACK_GENERATOR NSIS)
  set(CPACK_PACKAGE_FILE_NAME "tamsu-${PROJECT_VERSION}-setup")
else()
  set(CPACK_GENERATOR DEB)
endif()

include(CPack)
