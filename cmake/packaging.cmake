# What `cmake --install` puts where, and the packages CPack makes of it.
#
# Native: plugfx in bin/, the plug-ins in plugins/ beside it, where the tool looks by
# default, and in lib/ the Windows services they share, as in the build folder:
# plugfx-VERSION-linux-ARCH.tar.gz, and a .deb that installs the same tree in /opt/plugfx
# and links /usr/bin/plugfx to it through update-alternatives.
# Windows: the three DLLs for REALbasic's plug-in folder with a text on installing and
# declaring them: plugins-VERSION-win32.zip.
get_property(filter_plugins GLOBAL PROPERTY FILTER_PLUGINS)

if(WIN32)
  install(TARGETS ${filter_plugins} RUNTIME DESTINATION .)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/realbasic/README.txt.in ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME plugins-${PROJECT_VERSION}-win32)
else()
  set_target_properties(plugfx ${filter_plugins} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  install(TARGETS plugfx RUNTIME DESTINATION bin)
  install(TARGETS ${filter_plugins} LIBRARY DESTINATION plugins)
  install(TARGETS win32_standin LIBRARY DESTINATION lib)
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME plugfx-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_per_generator.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The image-filter plug-ins' developers <plugfx@localhost>")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
                                         ${PROJECT_SOURCE_DIR}/packaging/debian/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

set(CPACK_PACKAGE_NAME plugfx)
set(CPACK_PACKAGE_VENDOR "The image-filter plug-ins' developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Image-filter plug-ins for REALbasic and plugfx, a command-line host for them")
include(CPack)
