# Faster whole builds. Most of a build's time goes into parsing the same Qt, GoogleTest and
# standard headers in every file, several times over with the sanitizers on, so:
# - each library's files are compiled in batches of eight (a unity build; off with
#   -DCMAKE_UNITY_BUILD=OFF, which rebuilds one edited file faster). Helpers in anonymous
#   namespaces of one library's files must therefore have different names;
# - the test programs, one file each, share precompiled GoogleTest headers (off with
#   -DTAVREL_PCH=OFF; a header the compiler rejects only warns, under -Winvalid-pch).
set(CMAKE_UNITY_BUILD ON CACHE BOOL "Compile each library's files in batches")
option(TAVREL_PCH "Precompile the headers the test programs share" ON)

set(TAVREL_PCH_STD <algorithm> <functional> <memory> <optional> <string> <vector>)
# tavrel_share_pch(target key LIBS HEADERS...): test programs of one key share one precompiled
# header. The compiler takes a header only where every macro defined when it was made is defined
# alike and the code model matches; so the header is made by a host program that links LIBS and
# defines nothing of its own, and all are compiled as position-independent code (Qt asks that of
# its users anyway). Programs whose definitions are a superset of the host's (their test
# folders, Qt modules the header does not look at) use it.
function(tavrel_share_pch target key libs)
  if(NOT TAVREL_PCH)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fPIC)
  string(MAKE_C_IDENTIFIER "${key}" key)
  get_property(host GLOBAL PROPERTY TAVREL_PCH_HOST_${key})
  if(NOT host)
    set(host ${target}_pch_host)
    add_executable(${host} ${CMAKE_SOURCE_DIR}/tests/support/PchHost.cpp)
    target_compile_options(${host} PRIVATE -fPIC)
    target_link_libraries(${host} PRIVATE ${libs})
    target_precompile_headers(${host} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY TAVREL_PCH_HOST_${key} ${host})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()
