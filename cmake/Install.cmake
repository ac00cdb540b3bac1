# Installs Tarvelon where a Linux desktop looks for a program, and packages the
# same files as a Debian package: cpack -G DEB (scripts/package.sh).
include(GNUInstallDirs)

# The desktop entry and the AppStream file are named after this id; the window
# must announce the same name (QGuiApplication::setDesktopFileName) so that
# desktops match it to its entry and icon.
set(TARVELON_APP_ID org.tarvelon.Tarvelon)
# The day the version of project() was released, as the Debian changelog's
# latest entry dates it: the manual page and the AppStream release list show it.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog release_trailer
     REGEX "^ -- .*>  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9] " LIMIT_COUNT 1)
if(NOT release_trailer MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no dated entry")
endif()
set(release_day ${CMAKE_MATCH_1})
set(release_year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} release_month)
math(EXPR release_month "${release_month} + 1")
if(release_month LESS 10)
  string(PREPEND release_month 0)
endif()
if(release_day LESS 10)
  string(PREPEND release_day 0)
endif()
set(TARVELON_RELEASE_DATE ${release_year}-${release_month}-${release_day})

set(packaging_dir ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(generated_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(${packaging_dir}/${TARVELON_APP_ID}.metainfo.xml.in
               ${generated_dir}/${TARVELON_APP_ID}.metainfo.xml @ONLY)
configure_file(${packaging_dir}/tarvelon.1.in ${generated_dir}/tarvelon.1 @ONLY)
configure_file(${packaging_dir}/changelog ${generated_dir}/changelog COPYONLY)

# Debian wants manual pages and changelogs compressed at the highest level and
# without a time stamp, so that two builds of the same sources are identical.
# Done when configuring: configure_file above re-runs it whenever a source changes.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(name tarvelon.1 changelog)
  execute_process(COMMAND ${GZIP_PROGRAM} -9nc ${generated_dir}/${name}
                  OUTPUT_FILE ${generated_dir}/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()

install(TARGETS tarvelon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A library is not run: not executable, as Debian has its libraries.
install(TARGETS tarvelon-window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarvelon
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Run from there, the program is an installed one and keeps no settings
# beside itself, whoever runs it (transfer/SettingsLocation.cpp).
target_compile_definitions(tarvelon_link PRIVATE TARVELON_INSTALL_BINDIR="${CMAKE_INSTALL_FULL_BINDIR}")
install(FILES ${packaging_dir}/${TARVELON_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES resources/pictures/tarvelon.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${generated_dir}/${TARVELON_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${generated_dir}/tarvelon.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Named after the package, lower case, as distributions do (GNUInstallDirs'
# DOCDIR would take the project's name, "Tarvelon").
install(FILES README.md ${packaging_dir}/copyright ${generated_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvelon)
# The device a service's MTConnect adapter feeds, for the agent's Devices.xml.
install(FILES ${packaging_dir}/mtconnect/Devices.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvelon/examples/mtconnect)

# The service: a unit per machine tool (tarvelon@mill reads mill.INI in the
# settings folder), the user it runs as, and an example machine. The unit and
# the user go below the prefix's lib/, where systemd looks for /usr and
# /usr/local alike; the settings folder is /etc for /usr, as GNUInstallDirs
# has it. The prefix is the one installed to (cmake --install --prefix, or
# cpack's /usr), not the one configured, so both are worked out when installing.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(service_bindir "${CMAKE_INSTALL_BINDIR}")
else()
  set(service_bindir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
endif()
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(TARVELON_SYSCONFDIR /etc)
  else()
    set(TARVELON_SYSCONFDIR \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  set(TARVELON_BINDIR \"${service_bindir}\")
  # Written apart for each destination, since installs to two places may run
  # at once, and gone once installed.
  string(SHA1 destination \"\$ENV{DESTDIR}|\${CMAKE_INSTALL_PREFIX}\")
  set(staged \"${generated_dir}/installing-\${destination}\")
  configure_file(\"${packaging_dir}/tarvelon@.service.in\" \"\${staged}/tarvelon@.service\" @ONLY)
  # The floor page of the machines served, read from their journal.
  configure_file(\"${packaging_dir}/tarvelon-floor.service.in\" \"\${staged}/tarvelon-floor.service\"
                 @ONLY)
  file(INSTALL \"\${staged}/tarvelon@.service\" \"\${staged}/tarvelon-floor.service\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  file(REMOVE_RECURSE \"\${staged}\")
  file(INSTALL \"${packaging_dir}/tarvelon.sysusers\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/sysusers.d\" RENAME tarvelon.conf)
  file(INSTALL \"${packaging_dir}/example.INI.sample\"
       DESTINATION \"\${TARVELON_SYSCONFDIR}/tarvelon\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvelon)
set(CPACK_PACKAGE_VENDOR "Tarvelon developers")
set(CPACK_PACKAGE_CONTACT "Tarvelon developers <dev@tarvelon.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send and receive CNC part programs over RS-232")
set(CPACK_PACKAGE_DESCRIPTION [[
Tarvelon is a DNC link: it moves CNC part programs between a PC and the
controller of a machine tool over an RS-232 line. It sends a program file
while the controller asserts CTS, and stores a program the controller punches
out, in ISO format (7 data bits, even parity, ending with DC3) or binary.

It has a window with a program editor, in French or English, and transfers
from the command line that need no display. As a systemd service
(tarvelon@NAME) it serves machine tools unattended: always ready to store the
programs a control punches out, under their own names, and to send the
programs the operator asks for from the control.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as plugins, so dpkg-shlibdeps cannot see them: the SVG icon engine
# that draws the window's and the buttons' icons, and the SQLite driver the
# journal of transfers is kept with. Run by a script, so neither: the
# systemd-sysusers that makes the service's user when the package is
# configured, and the kill that tells a service to read its settings again.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6svg6, libqt6sql6-sqlite, procps, systemd | systemd-standalone-sysusers | systemd-sysusers")
# Qt's own dialogs in French come from its translations; without them they stay English.
# The main window is drawn for Arial's metrics: Liberation Sans has them, and
# fontconfig puts it in Arial's place, so no caption of the window is cut.
# A shop's journal in PostgreSQL needs Qt's driver for it: installed along by
# default, so that Journal=postgresql:// does not end in "driver not loaded".
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-liberation2, libqt6sql6-psql")
# The maintainer scripts make the service's user and stop or restart the
# machines served; the example machine in /etc is the administrator's to edit.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${packaging_dir}/postinst ${packaging_dir}/prerm ${packaging_dir}/postrm
    ${packaging_dir}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
