# Faster whole builds. Most of a build's time goes into parsing the same Qt, GoogleTest and
# standard headers in every file, several times over with the sanitizers on, so:
# - each library's files are compiled in batches of eight (a unity build; off with
#   -DCMAKE_UNITY_BUILD=OFF, which rebuilds one edited file faster). Helpers in anonymous
#   namespaces of one library's files must therefore have different names;
# - the test programs, one file each, share precompiled GoogleTest headers, and the Qt Test
#   programs of a folder that asks for it (tests/CMakeLists.txt) share Qt's (off with
#   -DTAVREL_PCH=OFF; a header the compiler rejects only warns, under -Winvalid-pch).
set(CMAKE_UNITY_BUILD ON CACHE BOOL "Compile each library's files in batches")
option(TAVREL_PCH "Precompile the headers the test programs share" ON)
