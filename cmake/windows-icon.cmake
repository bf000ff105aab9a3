# The project's icon as a .ico, made from packaging/dashvane.svg at build
# time: the sizes Windows shows, the largest kept as PNG inside the .ico, as
# Windows Vista and later read it. Both programs carry it as a resource
# (and the installer shows it); DASHVANE_ICON names the file and the
# target dashvane_icon makes it.
find_program(DASHVANE_RSVG_CONVERT rsvg-convert)
find_program(DASHVANE_ICOTOOL icotool)
if(NOT (DASHVANE_RSVG_CONVERT AND DASHVANE_ICOTOOL))
  message(FATAL_ERROR "rsvg-convert or icotool not found: the Windows programs' icon needs librsvg2-bin and icoutils "
    "(make deps-dist)")
endif()
set(icon_dir ${PROJECT_BINARY_DIR}/icon)
set(DASHVANE_ICON ${icon_dir}/dashvane.ico)
set(icon_commands)
set(icon_pngs)
foreach(size 16 24 32 48 64 256)
  list(APPEND icon_commands COMMAND ${DASHVANE_RSVG_CONVERT} -w ${size} -h ${size}
    -o ${icon_dir}/dashvane-${size}.png ${PROJECT_SOURCE_DIR}/packaging/dashvane.svg)
  if(size EQUAL 256)
    list(APPEND icon_pngs --raw=${icon_dir}/dashvane-${size}.png)
  else()
    list(APPEND icon_pngs ${icon_dir}/dashvane-${size}.png)
  endif()
endforeach()
add_custom_command(OUTPUT ${DASHVANE_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
  ${icon_commands}
  COMMAND ${DASHVANE_ICOTOOL} -c -o ${DASHVANE_ICON} ${icon_pngs}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/dashvane.svg
  COMMENT "dashvane.ico from dashvane.svg"
  VERBATIM)
add_custom_target(dashvane_icon DEPENDS ${DASHVANE_ICON})

# dashvane_carry_icon(TARGET RC): TARGET's resource script RC holds the
# icon by its file name, found in the icon's folder.
function(dashvane_carry_icon target rc)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${DASHVANE_ICON})
  target_include_directories(${target} PRIVATE ${icon_dir})
  add_dependencies(${target} dashvane_icon)
endfunction()
