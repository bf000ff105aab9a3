# What every program and release file shares: one version, from
# project(VERSION) in the top CMakeLists.txt (programs and the Win32
# resource include the generated dashvane_version.h), and the standard
# install directories.
include(GNUInstallDirs)

if(PROJECT_VERSION_PATCH STREQUAL "")
  set(DASHVANE_VERSION_PATCH 0)
else()
  set(DASHVANE_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/dashvane_version.h.in
  ${PROJECT_BINARY_DIR}/generated/dashvane_version.h @ONLY)
add_library(dashvane_version INTERFACE)
target_include_directories(dashvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

set(DASHVANE_DIST_DIR ${PROJECT_BINARY_DIR}/dist CACHE PATH "Where the dist target leaves the release files")
