# The automatic zoom on virtual screens of four sizes.
if(TARGET zav)
  add_test(NAME app.xvfb_auto_zoom COMMAND ${CMAKE_SOURCE_DIR}/tests/app/xvfb_auto_zoom.sh $<TARGET_FILE:zav>)
  set_tests_properties(app.xvfb_auto_zoom PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 240)
endif()
