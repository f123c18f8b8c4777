# The whole user interface end to end on a virtual X display, driven with xdotool (skipped when
# Xvfb or its tools are missing).
if(TARGET zav AND TARGET zavcli)
  foreach(t xvfb_steps xvfb_menus xvfb_queue xvfb_song)
    if(EXISTS ${CMAKE_SOURCE_DIR}/tests/app/${t}.sh)
      add_test(NAME app.${t} COMMAND ${CMAKE_SOURCE_DIR}/tests/app/${t}.sh $<TARGET_FILE:zav> $<TARGET_FILE:zavcli>)
      set_tests_properties(app.${t} PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 180)
    endif()
  endforeach()
endif()
