# The installation and the first start of the window program, on a virtual X display (skipped
# when Xvfb or its tools are missing, or the window program is not built).
add_test(NAME app.install_readonly COMMAND ${CMAKE_SOURCE_DIR}/tests/app/install_readonly.sh $<TARGET_FILE:zavcli>)
set_tests_properties(app.install_readonly PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 180)
if(TARGET zav)
  add_test(NAME app.xvfb_first_run COMMAND ${CMAKE_SOURCE_DIR}/tests/app/xvfb_first_run.sh $<TARGET_FILE:zav>)
  set_tests_properties(app.xvfb_first_run PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
