# The release files. On Linux: the desktop entry, the icon, the udev rule,
# the man pages and the bash completion beside the programs (their install rules sit with
# their targets), and the Debian package through CPack. For Windows: the
# zip and the NSIS installer of dashvane.exe. Either way the `dist` target
# leaves them in DASHVANE_DIST_DIR.
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  if(NOT TARGET dashvane)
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
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

  find_program(DASHVANE_MAKENSIS makensis)
  if(NOT DASHVANE_MAKENSIS)
    add_custom_target(dist
      COMMAND ${CMAKE_COMMAND} -E echo "dist: makensis not found: install nsis (make deps-dist)"
      COMMAND ${CMAKE_COMMAND} -E false)
    return()
  endif()

  add_custom_command(OUTPUT ${zip} ${setup}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DASHVANE_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:dashvane> ${stage}/dashvane.exe
    COMMAND ${CMAKE_STRIP} ${stage}/dashvane.exe
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${release_name}
    COMMAND ${DASHVANE_MAKENSIS} -V2 -NOCD
      -DVERSION=${PROJECT_VERSION}
      -DVERSION_QUAD=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${DASHVANE_VERSION_PATCH}.0
      -DARCH=${DASHVANE_WINDOWS_ARCH} -DNSIS_TARGET=${nsis_target}
      -DSTAGE=${stage} -DOUTFILE=${setup}
      ${packaging_dir}/dashvane.nsi
    WORKING_DIRECTORY ${stage_root}
    DEPENDS dashvane ${packaging_dir}/dashvane.nsi ${stage}/README.txt ${stage}/LICENSE.txt
    COMMENT "Packing ${release_name}.zip and ${release_name}-setup.exe"
    VERBATIM)
  add_custom_target(dist DEPENDS ${zip} ${setup})
  return()
endif()

if(NOT (TARGET dashvane AND TARGET dashvane-cli AND TARGET dashvane-ecusim))
  return()
endif()

install(FILES ${packaging_dir}/dashvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/dashvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# udev reads /usr/lib/udev/rules.d, not /usr/local: with another prefix the
# rule is installed all the same, for copying into /etc/udev/rules.d.
set(DASHVANE_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "Where the udev rule goes, under the prefix unless absolute")
install(FILES ${packaging_dir}/60-dashvane-usb-serial.rules DESTINATION ${DASHVANE_UDEV_RULES_DIR})

# The man pages, written in scdoc (docs/man/), gzipped as Debian wants
# them; and the bash completion of the headless programs. Components: "cli"
# for the headless program and the simulator, "desktop" for the desktop
# program. Without scdoc (make run does not install it) there are no man
# pages, and the dist target says so.
find_program(DASHVANE_SCDOC scdoc)
find_program(DASHVANE_GZIP gzip)
set(man_pages)
if(DASHVANE_SCDOC AND DASHVANE_GZIP)
  set(man_dir ${PROJECT_BINARY_DIR}/man)
  foreach(entry dashvane|desktop dashvane-cli|cli dashvane-ecusim|cli)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 component)
    # The source with the version in its title.
    set(source ${man_dir}/${program}.1.scd)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1.scd ${source} @ONLY)
    set(page ${man_dir}/${program}.1)
    # scdoc reads the source on stdin (its date: SOURCE_DATE_EPOCH if set).
    add_custom_command(OUTPUT ${page} ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${DASHVANE_SCDOC} ${source} ${page}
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

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT deb_arch)
  set(deb_arch amd64)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dashvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Dashvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "engine management unit monitor: live values, fault lamps, CSV log")
set(CPACK_PACKAGE_DESCRIPTION "Dashvane shows the live values of a 16V engine's ECU on ten bar gauges\n\
with twelve fault lamps and logs them to a CSV file; it wakes a 20V ECU and\n\
reads its identification. dashvane is the desktop program (GTK 3),\n\
dashvane-cli the headless one (CSV log, error memories, actuator tests, a PNG\n\
of the dashboard), dashvane-ecusim a simulated ECU on a pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${DASHVANE_DIST_DIR})
set(CPACK_DEBIAN_FILE_NAME dashvane_${PROJECT_VERSION}_${deb_arch}.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Dashvane developers <dashvane@example.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

find_program(DASHVANE_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(man_pages AND DASHVANE_DESKTOP_FILE_VALIDATE)
  add_custom_target(dist
    COMMAND ${DASHVANE_DESKTOP_FILE_VALIDATE} ${packaging_dir}/dashvane.desktop
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
    DEPENDS dashvane dashvane-cli dashvane-ecusim man_pages
    COMMENT "Packing ${CPACK_DEBIAN_FILE_NAME}"
    VERBATIM)
else()
  add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -E echo "dist: scdoc or desktop-file-validate not found (make deps-dist)"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
