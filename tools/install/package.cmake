# The Debian package: `cmake --build build --target package` writes zav_<version>_amd64.deb with
# the installed layout under /usr (the programs in /usr/bin, the factory library in
# /usr/share/zav, the desktop entry, the icons and the manual pages), the copyright and changelog
# Debian asks of every package, and Depends worked out by dpkg-shlibdeps from the programs' shared
# libraries. An installed zav keeps every user's files in their own ~/.local/share/zav, so the
# package owns only what it installs and removes all of it.
set(ZAV_MAINTAINER "zav maintainers <maintainers@users.noreply.c-seed-5e26b534.example>" CACHE STRING
    "the Maintainer field of the Debian package")

set(zav_doc_dir ${CMAKE_BINARY_DIR}/doc)
configure_file(${CMAKE_SOURCE_DIR}/tools/install/copyright ${zav_doc_dir}/copyright COPYONLY)
# Debian's changelog form, from the version and the commit, compressed as Debian keeps it
string(TIMESTAMP zav_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${zav_doc_dir}/changelog
  "zav (${ZAV_VERSION}) unstable; urgency=medium\n\n"
  "  * Built from source commit ${ZAV_COMMIT}.\n\n"
  " -- ${ZAV_MAINTAINER}  ${zav_changelog_date}\n")
add_custom_command(OUTPUT ${zav_doc_dir}/changelog.gz
  COMMAND gzip -9n -c ${zav_doc_dir}/changelog > ${zav_doc_dir}/changelog.gz
  DEPENDS ${zav_doc_dir}/changelog
  VERBATIM)
add_custom_target(zav_doc ALL DEPENDS ${zav_doc_dir}/changelog.gz)
install(FILES ${zav_doc_dir}/copyright ${zav_doc_dir}/changelog.gz DESTINATION share/doc/zav)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zav)
set(CPACK_PACKAGE_VERSION ${ZAV_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZAV_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small groovebox for the Linux desktop")
# the long description, below the summary line; CPack indents it and turns the empty line into " ."
set(CPACK_PACKAGE_DESCRIPTION "zav is a step sequencer and sample player in one self-drawn window: six
channels of samples (WAV or NES-style DMC) or a small built-in bass synth, a
16-step pattern per channel with its own timing division, length and loop
type, send effects (distortion, chorus/flanger or band-pass sweep, tape echo,
reverb) into a master limiter, a drawn modifier wave, offline render to WAV
and a small library of kits and sequences. It plays through JACK (also
PipeWire's JACK) or SDL.

zavcli renders, traces and plays sequences without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zav_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/\\\\.git/")
include(CPack)
