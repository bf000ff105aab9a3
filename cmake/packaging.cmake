# The release files. On Linux: the desktop entry, the icon, the udev rule,
# the man pages, the bash completion and each package's copyright and
# changelog beside the programs (their install rules sit with their
# targets), and the two Debian packages through CPack. For Windows: the zip
# and the NSIS installer of dashvane.exe and dashvane-cli.exe, the installer with the project's
# icon made into a .ico. Either way the `dist` target leaves them in
# DASHVANE_DIST_DIR.
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  if(NOT (TARGET dashvane AND TARGET dashvane-cli))
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(DASHVANE_WINDOWS_ARCH win64)
    set(nsis_target amd64-unicode)
  else()
    set(DASHVANE_WINDOWS_ARCH win32)
    set(nsis_target x86-unicode)
  endif()
  set(release_name dashvane-${PROJECT_VERSION}-${DASHVANE_WINDOWS_ARCH})
  set(stage_root ${PROJECT_BINARY_DIR}/dist-stage)
  set(stage ${stage_root}/${release_name})
  set(zip ${DASHVANE_DIST_DIR}/${release_name}.zip)
  set(setup ${DASHVANE_DIST_DIR}/${release_name}-setup.exe)

  # Notepad before Windows 10 shows a text without CR LF as one line.
  configure_file(${packaging_dir}/README.txt.in ${stage}/README.txt @ONLY NEWLINE_STYLE CRLF)
  # The workshop page's chart library is inside dashvane-cli.exe: its
  # licence follows ours.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
  file(READ ${PROJECT_SOURCE_DIR}/features/workshop/node_modules/uplot/LICENSE uplot_licence)
  file(WRITE ${stage_root}/LICENSE.txt.in "${licence_text}\n\n"
    "dashvane-cli.exe holds uPlot, the workshop page's chart, under this licence:\n\n${uplot_licence}")
  configure_file(${stage_root}/LICENSE.txt.in ${stage}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  # cmd.exe reads a batch file by its CR LF lines.
  configure_file(${packaging_dir}/check-the-cable.cmd ${stage}/check-the-cable.cmd @ONLY NEWLINE_STYLE CRLF)

  find_program(DASHVANE_MAKENSIS makensis)
  if(NOT DASHVANE_MAKENSIS)
    add_custom_target(dist
      COMMAND ${CMAKE_COMMAND} -E echo "dist: makensis not found: install nsis (make deps-dist)"
      COMMAND ${CMAKE_COMMAND} -E false)
    return()
  endif()
  # The icon the programs carry (cmake/windows-icon.cmake), for the
  # installer and the uninstaller too.
  set(icon ${DASHVANE_ICON})

  add_custom_command(OUTPUT ${zip} ${setup}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DASHVANE_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:dashvane> ${stage}/dashvane.exe
    COMMAND ${CMAKE_STRIP} ${stage}/dashvane.exe
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:dashvane-cli> ${stage}/dashvane-cli.exe
    COMMAND ${CMAKE_STRIP} ${stage}/dashvane-cli.exe
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${release_name}
    COMMAND ${DASHVANE_MAKENSIS} -V2 -NOCD
      -DVERSION=${PROJECT_VERSION}
      -DVERSION_QUAD=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${DASHVANE_VERSION_PATCH}.0
      -DARCH=${DASHVANE_WINDOWS_ARCH} -DNSIS_TARGET=${nsis_target}
      -DSTAGE=${stage} -DICON=${icon} -DOUTFILE=${setup}
      ${packaging_dir}/dashvane.nsi
    WORKING_DIRECTORY ${stage_root}
    DEPENDS dashvane dashvane-cli ${packaging_dir}/dashvane.nsi ${stage}/README.txt ${stage}/LICENSE.txt ${stage}/check-the-cable.cmd ${icon}
    COMMENT "Packing ${release_name}.zip and ${release_name}-setup.exe"
    VERBATIM)
  add_custom_target(dist DEPENDS ${zip} ${setup})
  return()
endif()

if(NOT (TARGET dashvane AND TARGET dashvane-cli AND TARGET dashvane-ecusim))
  return()
endif()

# Two packages from the one build. `cli`, the default component of every
# install rule (CMakeLists.txt sets it), is what a headless board needs:
# dashvane-cli, the simulator, their man pages and completions, the udev
# rule; `desktop` is the GTK program with its entry, icon and man page.
install(FILES ${packaging_dir}/dashvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
install(FILES ${packaging_dir}/dashvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desktop)
# The workshop (dashvane-cli serve --open) in a terminal that shows its address.
install(FILES ${packaging_dir}/dashvane-workshop.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT cli)
# What software centres show of the desktop program.
install(FILES ${packaging_dir}/org.dashvane.dashvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
  COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dashvane-cli COMPONENT cli)
# udev reads /usr/lib/udev/rules.d, not /usr/local: with another prefix the
# rule is installed all the same, for copying into /etc/udev/rules.d.
set(DASHVANE_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "Where the udev rule goes, under the prefix unless absolute")
install(FILES ${packaging_dir}/60-dashvane-usb-serial.rules DESTINATION ${DASHVANE_UDEV_RULES_DIR} COMPONENT cli)

find_program(DASHVANE_GZIP gzip)

# Each package's copyright and changelog, gzipped as Debian wants it
# (-n: no name or time stamp, so the same source gives the same file).
set(doc_files ${packaging_dir}/copyright)
if(DASHVANE_GZIP)
  set(changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND ${DASHVANE_GZIP} -9n < ${packaging_dir}/changelog > ${changelog}
    DEPENDS ${packaging_dir}/changelog
    COMMENT "changelog.gz"
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${changelog})
  list(APPEND doc_files ${changelog})
endif()
foreach(entry "cli|dashvane-cli" "desktop|dashvane")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The man pages, written in scdoc (docs/man/), gzipped as Debian wants
# them; and the bash completion of the headless programs. Components: "cli"
# for the headless program and the simulator, "desktop" for the desktop
# program. Without scdoc (make run does not install it) there are no man
# pages, and the dist target says so.
find_program(DASHVANE_SCDOC scdoc)
set(man_pages)
if(DASHVANE_SCDOC AND DASHVANE_GZIP)
  set(man_dir ${PROJECT_BINARY_DIR}/man)
  # The pages' date is the changelog's latest, so that a rebuild makes the
  # same bytes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packaging_dir}/changelog)
  file(STRINGS ${packaging_dir}/changelog trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${trailer}")
  execute_process(COMMAND date -u -d "${changelog_date}" +%s OUTPUT_VARIABLE man_epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_failed)
  if(date_failed OR NOT man_epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "packaging/changelog: no date in its first entry ('${changelog_date}')")
  endif()
  foreach(entry dashvane|desktop dashvane-cli|cli dashvane-ecusim|cli)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 component)
    # The source with the version in its title.
    set(source ${man_dir}/${program}.1.scd)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1.scd ${source} @ONLY)
    set(page ${man_dir}/${program}.1)
    # scdoc reads the source on stdin and dates the page SOURCE_DATE_EPOCH.
    add_custom_command(OUTPUT ${page} ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${man_epoch}
        sh -c "\"$0\" < \"$1\" > \"$2\"" ${DASHVANE_SCDOC} ${source} ${page}
      COMMAND ${DASHVANE_GZIP} -9nkf ${page}
      DEPENDS ${source}
      COMMENT "Man page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
else()
  message(STATUS "scdoc not found: no man pages (make deps-dist installs it)")
endif()

# bash-completion looks a completion up by the command's name.
foreach(program dashvane-cli dashvane-ecusim)
  install(FILES ${packaging_dir}/completions/dashvane-cli
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program} COMPONENT cli)
endforeach()

# The release strips the programs; Debian also drops the compiler's
# .comment section, which says nothing a user of the program needs.
set(strip_comment [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program bin/dashvane bin/dashvane-cli bin/dashvane-ecusim)
      set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${program}")
      if(EXISTS "${file}")
        execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment "${file}" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()
]])
string(CONFIGURE "${strip_comment}" strip_comment @ONLY)
install(CODE "${strip_comment}" COMPONENT cli)
install(CODE "${strip_comment}" COMPONENT desktop)

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT deb_arch)
  set(deb_arch amd64)
endif()

# Who answers for the package is the packager's to say, not the source's:
# set it when configuring (cmake --preset native
# -DDASHVANE_DEB_MAINTAINER="Name <address>").
set(DASHVANE_DEB_MAINTAINER "Unset Maintainer (placeholder: set DASHVANE_DEB_MAINTAINER) <maintainer-placeholder@example.invalid>"
  CACHE STRING "The Maintainer field of the Debian packages: Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dashvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Dashvane)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${DASHVANE_DIST_DIR})
set(CPACK_COMPONENTS_ALL cli desktop)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DASHVANE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SOURCE dashvane)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary is each package's first line: CPack would put a shared one
# before both.
set(about "Dashvane shows the live values of a 16V engine's ECU on ten bar gauges\n\
with twelve fault lamps and logs them to a CSV file; it wakes a 20V ECU and\n\
reads its identification.")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME dashvane-cli)
set(CPACK_DEBIAN_CLI_FILE_NAME dashvane-cli_${PROJECT_VERSION}_${deb_arch}.deb)
set(CPACK_DEBIAN_CLI_DESCRIPTION "engine management unit monitor without a display\n\
${about}\n\
.\n\
This package holds dashvane-cli, the headless program (CSV log, error\n\
memories, actuator tests, a PNG of the dashboard, a check of the cable),\n\
and dashvane-ecusim, a simulated ECU on a pseudo-terminal, with a udev\n\
rule that lets the user at the seat open USB serial adapters.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME dashvane)
set(CPACK_DEBIAN_DESKTOP_FILE_NAME dashvane_${PROJECT_VERSION}_${deb_arch}.deb)
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "engine management unit monitor: live values, fault lamps, CSV log\n\
${about}\n\
.\n\
This package holds dashvane, the desktop program (GTK 3).")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "dashvane-cli (= ${PROJECT_VERSION})")
include(CPack)

find_program(DASHVANE_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(man_pages AND DASHVANE_DESKTOP_FILE_VALIDATE)
  add_custom_target(dist
    COMMAND ${DASHVANE_DESKTOP_FILE_VALIDATE} ${packaging_dir}/dashvane.desktop
    COMMAND ${DASHVANE_DESKTOP_FILE_VALIDATE} ${packaging_dir}/dashvane-workshop.desktop
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
    DEPENDS dashvane dashvane-cli dashvane-ecusim man_pages changelog
    COMMENT "Packing ${CPACK_DEBIAN_CLI_FILE_NAME} and ${CPACK_DEBIAN_DESKTOP_FILE_NAME}"
    VERBATIM)
else()
  add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -E echo "dist: scdoc or desktop-file-validate not found (make deps-dist)"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
