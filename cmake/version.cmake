# The one version of every program, resource, file name and package:
# project(VERSION) in the top CMakeLists.txt. Programs and the Win32
# resource include the generated dashvane_version.h.
if(PROJECT_VERSION_PATCH STREQUAL "")
  set(DASHVANE_VERSION_PATCH 0)
else()
  set(DASHVANE_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/dashvane_version.h.in
  ${PROJECT_BINARY_DIR}/generated/dashvane_version.h @ONLY)
add_library(dashvane_version INTERFACE)
target_include_directories(dashvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
