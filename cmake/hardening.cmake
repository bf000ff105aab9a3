# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all), for the Linux programs: they read files and serial
# input. PIE by CMake's own property, so it reaches the link as well.
# Fortify needs optimisation, so a Debug build goes without it.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Some compilers define it already, at another level.
add_compile_options(
  $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>
  -fstack-protector-strong -fstack-clash-protection
  -Wformat -Werror=format-security)
# Intel CET: x86 only.
check_cxx_compiler_flag(-fcf-protection dashvane_has_cf_protection)
if(dashvane_has_cf_protection)
  add_compile_options(-fcf-protection)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
