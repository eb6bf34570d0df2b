# The distribution's hardening: buffer checks in the C library's string and
# memory calls (they need optimisation, so not in Debug builds), a stack
# protector, position-independent programs, and relocations resolved at start
# and made read-only (full RELRO).  Flags a packager already gives in
# CXXFLAGS or LDFLAGS stay as given.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
if(NOT CMAKE_CXX_FLAGS MATCHES "-fstack-protector")
  add_compile_options(-fstack-protector-strong)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
