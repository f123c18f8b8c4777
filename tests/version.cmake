# The programs' --version and --help, and zav without a display.
if(TARGET zav AND TARGET zavcli)
  add_test(NAME app.start_version COMMAND ${CMAKE_SOURCE_DIR}/tests/app/start_version.sh $<TARGET_FILE:zav>
           $<TARGET_FILE:zavcli> ${CMAKE_SOURCE_DIR})
  set_tests_properties(app.start_version PROPERTIES LABELS app TIMEOUT 300)
endif()
