# The Debian package: `cpack -G DEB` in a build folder (scripts/package makes a release one).
# It holds what `cmake --install` puts under /usr.

set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR "Tavrel")
set(CPACK_PACKAGE_CONTACT "The Tavrel developers <maintainers@tavrel.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Voice memo recorder")
set(CPACK_PACKAGE_DESCRIPTION
  "Tavrel records voice memos from the microphone without ever losing a take, files\n\
each take as a memo, and lists, labels, plays, exports and backs up your memos.\n\
tavrel-cli works on the same memos from a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME tavrel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tavrel_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/tavrel/tavrel")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: Mesa's EGL and GL drivers that Qt's
# windows and the meters use. Qt's SVG image and icon plugins come with libqt6svg6, which
# dpkg-shlibdeps finds: the app links Qt Svg.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl-mesa0, libgl1-mesa-dri")
# The ALSA "default" device reaches a PulseAudio or PipeWire server only through these
# plugins; plain ALSA hardware records without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins | pipewire-alsa")

include(CPack)
