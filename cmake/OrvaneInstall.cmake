# What "cmake --install" puts where, and the Debian package CPack builds
# from it ("./run.sh package"):
#   sbin/orvaned, bin/orvanectl, bin/orvane-envimage, bin/orvane-sim
#   lib/systemd/system/orvaned.service (ExecStart names this install's orvaned)
#   share/man/man1, man8            the manual pages
#   share/bash-completion/completions/  one script, under each program's name
#   share/orvane/tarseldisplay.cfg  a sample display configuration
#   share/orvane/edid/              the real TVs' EDIDs, for orvane-sim --edid
include(GNUInstallDirs)

install(TARGETS orvaned RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(TARGETS orvanectl orvane-envimage orvane-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/orvanectl.1 man/orvane-envimage.1 man/orvane-sim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/orvaned.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
# bash-completion loads a command's completion by the command's name.
foreach(program orvanectl orvaned orvane-sim orvane-envimage)
  install(FILES dist/orvanectl.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${program})
endforeach()
install(FILES dist/tarseldisplay.cfg DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane)
install(DIRECTORY data/edid/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/edid)

# The unit is written at install time: the prefix given to "cmake --install
# --prefix" (or CPack's /usr) is known only then.
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/dist/orvaned.service.in\" unit)
  string(REPLACE \"@ORVANED@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/orvaned\" unit \"\${unit}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/install/orvaned.service\" \"\${unit}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/install/orvaned.service\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "orvane")
set(CPACK_PACKAGE_CONTACT "orvane developers <orvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vendor daemon of a TV and set-top-box platform, its client and simulator")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# postinst makes the HIDL group with addgroup.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/postinst ${PROJECT_SOURCE_DIR}/dist/prerm ${PROJECT_SOURCE_DIR}/dist/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
