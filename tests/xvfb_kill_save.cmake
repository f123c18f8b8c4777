# Kit saves killed with SIGKILL under a virtual X display (skipped when Xvfb or its tools are missing).
if(TARGET zav AND TARGET zavcli)
  add_test(NAME app.xvfb_kill_save COMMAND ${CMAKE_SOURCE_DIR}/tests/app/xvfb_kill_save.sh $<TARGET_FILE:zav> $<TARGET_FILE:zavcli>)
  set_tests_properties(app.xvfb_kill_save PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
