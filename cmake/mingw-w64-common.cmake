# The MinGW-w64 cross-build shared by both Windows toolchains; they set
# CMAKE_SYSTEM_PROCESSOR and `triple` first.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${triple}-gcc-posix ${triple}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${triple}-g++-posix ${triple}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${triple}-windres windres)
foreach(tool CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_RC_COMPILER)
  if(NOT ${tool})
    message(FATAL_ERROR "MinGW-w64 ${tool} not found: install ${mingw_package} (make deps-dist)")
  endif()
endforeach()

# The host's header-only packages (CLI11, nlohmann-json) suit any target.
# They are offered through a root that holds them alone, linked from the
# host's /usr, so that no other host header nor any host library comes in
# (their targets would otherwise name the whole of /usr/include).
set(host_header_only ${CMAKE_BINARY_DIR}/host-header-only)
foreach(dir include/CLI include/nlohmann share/cmake/CLI11 share/cmake/nlohmann_json)
  if(EXISTS /usr/${dir} AND NOT EXISTS ${host_header_only}/usr/${dir})
    get_filename_component(parent ${host_header_only}/usr/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK /usr/${dir} ${host_header_only}/usr/${dir} SYMBOLIC)
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${host_header_only})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
