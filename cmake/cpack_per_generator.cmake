# Read by cpack once per generator: the archive holds the tree as it is, the Debian
# package installs it in a folder of its own, where plugfx finds its plug-ins beside it.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/plugfx)
endif()
