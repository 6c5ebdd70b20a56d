# What "cmake --install" puts where, and the Debian packages CPack builds
# from it ("./run.sh package"), one per component:
#   orvaned (daemon)      sbin/orvaned, the unit, its settings under etc/orvane/
#                         (the unit's environment, the display configuration,
#                         the trust settings the daemon reads as the
#                         package's: see src/os/CMakeLists.txt),
#                         the tree of plain files it runs on when no device is
#                         there (var/lib/orvane/root), orvaned(8)
#   orvane-tools (tools)  bin/orvanectl, bin/orvane-envimage, their manual pages,
#                         bash completion for the four programs
#   orvane-sim (sim)      bin/orvane-sim, orvane-sim(1), share/orvane/edid/
# Installed with the prefix /usr (the packages), the settings go to /etc,
# the tree to /var/lib and the unit to /lib/systemd/system; with any other
# prefix all of them stay below it.
include(GNUInstallDirs)

install(TARGETS orvaned RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT daemon)
install(TARGETS orvanectl orvane-envimage RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(TARGETS orvane-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)

# Manual pages go compressed, as Debian has them.
set(orvane_man_pages man1/orvanectl.1:tools man1/orvane-envimage.1:tools man1/orvane-sim.1:sim man8/orvaned.8:daemon)
set(orvane_man_gz)
foreach(entry IN LISTS orvane_man_pages)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 page)
  list(GET parts 1 component)
  get_filename_component(section_dir "${page}" DIRECTORY)
  get_filename_component(name "${page}" NAME)
  set(out "${PROJECT_BINARY_DIR}/man/${page}.gz")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man/${section_dir}"
    COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/man/${name}' > '${out}'"
    DEPENDS "${PROJECT_SOURCE_DIR}/man/${name}" VERBATIM)
  list(APPEND orvane_man_gz "${out}")
  install(FILES "${out}" DESTINATION ${CMAKE_INSTALL_MANDIR}/${section_dir} COMPONENT ${component})
endforeach()
add_custom_target(orvane_man_pages ALL DEPENDS ${orvane_man_gz})

# bash-completion loads a command's completion by the command's name: one
# script, under each program's name, in that program's package.
foreach(pair orvanectl:tools orvane-envimage:tools orvaned:daemon orvane-sim:sim)
  string(REPLACE ":" ";" parts "${pair}")
  list(GET parts 0 program)
  list(GET parts 1 component)
  install(FILES dist/orvanectl.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${program} COMPONENT ${component})
endforeach()
install(DIRECTORY data/edid/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/edid COMPONENT sim)

# Each package's copyright and changelog, as Debian wants them.
set(orvane_changelog_gz "${PROJECT_BINARY_DIR}/debian/changelog.gz")
add_custom_command(OUTPUT "${orvane_changelog_gz}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/debian"
  COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/dist/debian/changelog' > '${orvane_changelog_gz}'"
  DEPENDS "${PROJECT_SOURCE_DIR}/dist/debian/changelog" VERBATIM)
add_custom_target(orvane_changelog ALL DEPENDS "${orvane_changelog_gz}")
foreach(pair daemon:orvaned tools:orvane-tools sim:orvane-sim)
  string(REPLACE ":" ";" parts "${pair}")
  list(GET parts 0 component)
  list(GET parts 1 package)
  install(FILES dist/debian/copyright "${orvane_changelog_gz}"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# The unit, its settings and the host's tree are written at install time:
# the prefix given to "cmake --install --prefix" (or CPack's /usr) is known
# only then.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  if(prefix STREQUAL \"/usr\")
    set(etc /etc)
    set(state /var/lib)
    set(units /lib/systemd/system)
  else()
    set(etc \"\${prefix}/etc\")
    set(state \"\${prefix}/var/lib\")
    set(units \"\${prefix}/lib/systemd/system\")
  endif()
  set(staged \"${PROJECT_BINARY_DIR}/install\")
  file(MAKE_DIRECTORY \"\${staged}\")
  file(READ \"${PROJECT_SOURCE_DIR}/dist/orvaned.service.in\" text)
  string(REPLACE \"@ORVANED@\" \"\${prefix}/${CMAKE_INSTALL_SBINDIR}/orvaned\" text \"\${text}\")
  string(REPLACE \"@ENVFILE@\" \"\${etc}/orvane/orvaned.env\" text \"\${text}\")
  file(WRITE \"\${staged}/orvaned.service\" \"\${text}\")
  file(READ \"${PROJECT_SOURCE_DIR}/dist/orvaned.env.in\" text)
  string(REPLACE \"@SYSROOT@\" \"\${state}/orvane/root\" text \"\${text}\")
  file(WRITE \"\${staged}/orvaned.env\" \"\${text}\")
  file(REMOVE \"\${staged}/tarseldisplay.cfg\")
  file(CREATE_LINK \"\${etc}/orvane/tarseldisplay.cfg\" \"\${staged}/tarseldisplay.cfg\" SYMBOLIC)
  file(INSTALL DESTINATION \"\${units}\" TYPE FILE FILES \"\${staged}/orvaned.service\")
  file(INSTALL DESTINATION \"\${etc}/orvane\" TYPE FILE
       FILES \"\${staged}/orvaned.env\" \"${PROJECT_SOURCE_DIR}/dist/tarseldisplay.cfg\"
             \"${PROJECT_SOURCE_DIR}/dist/orvaned.conf\")
  file(INSTALL DESTINATION \"\${state}/orvane/root/vendor/etc\" TYPE FILE FILES \"\${staged}/tarseldisplay.cfg\")
" COMPONENT daemon)

set(ORVANE_DEB_MAINTAINER "Orvane Maintainers <maintainers@orvane.example.org>"
    CACHE STRING "the Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL daemon tools sim)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "orvane")
set(CPACK_PACKAGE_CONTACT "${ORVANE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVANE_DEB_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DAEMON_PACKAGE_NAME orvaned)
set(CPACK_DEBIAN_DAEMON_PACKAGE_SECTION admin)
# postinst makes the HIDL group with addgroup and the unit's links with
# deb-systemd-helper.
set(CPACK_DEBIAN_DAEMON_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_DAEMON_PACKAGE_SUGGESTS "orvane-tools")
set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/debian/postinst ${PROJECT_SOURCE_DIR}/dist/debian/prerm
    ${PROJECT_SOURCE_DIR}/dist/debian/postrm ${PROJECT_SOURCE_DIR}/dist/debian/conffiles)
set(CPACK_COMPONENT_DAEMON_DESCRIPTION "privileged vendor daemon of a TV and set-top-box platform
orvaned is the one place through which applications and framework services
of a TV or set-top box reach what needs system rights: system properties,
kernel attribute files, the boot loader's environment and the secure key
store. It also owns the HDMI output policy and HDCP.
.
On a Linux host without the platform's drivers it runs on a tree of plain
files under /var/lib/orvane/root; /etc/orvane/orvaned.env points it at a
device's real tree.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME orvane-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "orvaned")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "client and boot environment tools for orvaned
orvanectl calls every method of orvaned's interfaces from the command line,
lists them and their arguments, and prints the events the daemon sends.
.
orvane-envimage builds, prints and edits boot environment partition images.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME orvane-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_SIM_DESCRIPTION "simulated set-top box or TV running orvaned's serving code
orvane-sim runs the daemon's own code in process on a simulated board: the
HDMI transmitter with a TV made from a real EDID, the display and video
drivers, the HDMI input of a TV, the key store and the peer services.
It takes commands on standard input to plug and unplug TVs, play video and
inject faults.")
include(CPack)
