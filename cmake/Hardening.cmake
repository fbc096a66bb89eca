# Hardening of every binary of the build: stack protector, stack-clash protection, control-flow
# protection (IBT/SHSTK on x86-64, BTI/PAC on arm64), _FORTIFY_SOURCE=2, full RELRO and a
# non-executable stack; PIE comes from CMAKE_POSITION_INDEPENDENT_CODE at the top level.
# scripts/check-hardening.sh reads them back from the built lmr.
include(CheckCXXCompilerFlag)

option(LMR_HARDENING "Build with the hardening compiler and linker flags" ON)
if(NOT LMR_HARDENING)
  return()
endif()

add_compile_options(-fstack-protector-strong -fstack-clash-protection)
check_cxx_compiler_flag(-fcf-protection LMR_HAVE_CF_PROTECTION)
if(LMR_HAVE_CF_PROTECTION)
  # Our code carries the IBT landing pads and SHSTK-safe returns. The linker marks the
  # executable as a whole only when every input is marked, and Debian's C start files and
  # shared libraries are not, so the mark is left to the toolchain rather than forced.
  add_compile_options(-fcf-protection)
endif()
# arm64's counterpart: BTI landing pads and return addresses signed with pointer
# authentication, both plain hints on processors without them. The same holds for the mark.
# (clang accepts the flag for any target and then warns that it went unused.)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  check_cxx_compiler_flag(-mbranch-protection=standard LMR_HAVE_BRANCH_PROTECTION)
  if(LMR_HAVE_BRANCH_PROTECTION)
    add_compile_options(-mbranch-protection=standard)
  endif()
endif()

# _FORTIFY_SOURCE works only with optimisation, and AddressSanitizer checks the same calls
# itself (the fortified wrappers would hide them from it), so sanitizer builds go without.
string(FIND "${CMAKE_CXX_FLAGS}" "-fsanitize=address" LMR_ASAN_IN_FLAGS)
if(LMR_ASAN_IN_FLAGS EQUAL -1 AND NOT LMR_BUILD_FUZZ)
  set(LMR_FORTIFY ON)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
else()
  set(LMR_FORTIFY OFF)
endif()

add_link_options(LINKER:-z,relro,-z,now LINKER:-z,noexecstack)
