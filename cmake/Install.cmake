# Installs Tarvelon where a Linux desktop looks for a program.
include(GNUInstallDirs)

# The desktop entry and the AppStream file are named after this id; the window
# must announce the same name (QGuiApplication::setDesktopFileName) so that
# desktops match it to its entry and icon.
set(TARVELON_APP_ID org.tarvelon.Tarvelon)
# The day the version of project() was released: the manual page and the
# AppStream release list show it.
set(TARVELON_RELEASE_DATE 2006-01-07)

set(packaging_dir ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(generated_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(${packaging_dir}/${TARVELON_APP_ID}.metainfo.xml.in
               ${generated_dir}/${TARVELON_APP_ID}.metainfo.xml @ONLY)
configure_file(${packaging_dir}/tarvelon.1.in ${generated_dir}/tarvelon.1 @ONLY)

# Debian wants manual pages compressed at the highest level and without a time
# stamp, so that two builds of the same sources are identical.
# Done when configuring: configure_file above re-runs it whenever a source changes.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(name tarvelon.1)
  execute_process(COMMAND ${GZIP_PROGRAM} -9nc ${generated_dir}/${name}
                  OUTPUT_FILE ${generated_dir}/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()

install(TARGETS tarvelon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/${TARVELON_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES resources/pictures/tarvelon.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${generated_dir}/${TARVELON_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${generated_dir}/tarvelon.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Named after the package, lower case, as distributions do (GNUInstallDirs'
# DOCDIR would take the project's name, "Tarvelon").
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvelon)
