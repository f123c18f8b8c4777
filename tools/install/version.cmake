# The program's version and the source commit it is built from. The version is the one the window
# title and the about screen show (kVersionText), read from its one definition so that the package,
# `--version` and the window never disagree; the commit comes from git when the source is a git
# checkout, else "unknown". Both land in generated/zav_source.h for the entry points.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/ui/main_window.cpp zav_version_line REGEX "kVersionText\\[\\] = \"zav v[0-9.]+\"")
string(REGEX REPLACE ".*\"zav v([0-9.]+)\".*" "\\1" ZAV_VERSION "${zav_version_line}")
if(NOT ZAV_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "no version in src/ui/main_window.cpp (kVersionText)")
endif()

set(ZAV_COMMIT unknown)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE zav_head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE zav_git_rc)
  if(zav_git_rc EQUAL 0 AND zav_head MATCHES "^[0-9a-f]+$")
    set(ZAV_COMMIT ${zav_head})
    # a new commit or another branch configures again, so the commit never goes stale
    foreach(ref HEAD logs/HEAD)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --path-format=absolute --git-path ${ref}
                      OUTPUT_VARIABLE zav_ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(zav_ref AND EXISTS ${zav_ref})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zav_ref})
      endif()
    endforeach()
  endif()
endif()
configure_file(${CMAKE_SOURCE_DIR}/tools/install/zav_source.h.in ${CMAKE_BINARY_DIR}/generated/zav_source.h @ONLY)
