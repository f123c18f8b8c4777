# The Debian package installed, used by a throwaway user and removed again, on this machine as root
# (skipped as any other user, failing under CI). It alone may change the machine: nothing else runs.
if(TARGET zav AND TARGET zavcli)
  add_test(NAME app.deb_package COMMAND ${CMAKE_SOURCE_DIR}/tests/app/deb_package.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(app.deb_package PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL TRUE)
endif()
