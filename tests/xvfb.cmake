# The window program end to end on a virtual X display (skipped when Xvfb or its tools are missing).
if(TARGET zav AND TARGET zavcli)
  add_test(NAME app.xvfb_window COMMAND ${CMAKE_SOURCE_DIR}/tests/app/xvfb_window.sh $<TARGET_FILE:zav> $<TARGET_FILE:zavcli>)
  set_tests_properties(app.xvfb_window PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
