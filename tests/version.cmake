# The programs' --version and --help, zav without a display, and the manual pages.
if(TARGET zav AND TARGET zavcli)
  add_test(NAME app.start_version COMMAND ${CMAKE_SOURCE_DIR}/tests/app/start_version.sh $<TARGET_FILE:zav>
           $<TARGET_FILE:zavcli> ${CMAKE_SOURCE_DIR})
  set_tests_properties(app.start_version PROPERTIES LABELS app TIMEOUT 300)
endif()

# The manual pages render and name every option the programs' --help lists.
if(TARGET zav AND TARGET zavcli)
  add_test(NAME app.man_pages COMMAND ${CMAKE_SOURCE_DIR}/tests/app/man_pages.sh $<TARGET_FILE:zav> $<TARGET_FILE:zavcli>)
  set_tests_properties(app.man_pages PROPERTIES LABELS app SKIP_RETURN_CODE 77)
endif()
