# The process's life on a virtual X display: the system ending the session, a second window on the
# same folder, the title under any locale, the program's folder from --folder (skipped when Xvfb
# or its tools are missing).
if(TARGET zav AND TARGET zavcli)
  foreach(t xvfb_session xvfb_folder xvfb_title)
    if(EXISTS ${CMAKE_SOURCE_DIR}/tests/app/${t}.sh)
      add_test(NAME app.${t} COMMAND ${CMAKE_SOURCE_DIR}/tests/app/${t}.sh $<TARGET_FILE:zav> $<TARGET_FILE:zavcli>)
      set_tests_properties(app.${t} PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 120)
    endif()
  endforeach()
endif()
