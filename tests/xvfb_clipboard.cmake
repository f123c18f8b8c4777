# The clipboard after zav has closed, with and without a clipboard manager.
if(TARGET zav AND TARGET zavcli)
  set(clip_keeper_path ${CMAKE_BINARY_DIR}/clip_keeper)
  if(TARGET clip_keeper)
    set(clip_keeper_path $<TARGET_FILE:clip_keeper>)
  endif()
  add_test(NAME app.xvfb_clipboard COMMAND ${CMAKE_SOURCE_DIR}/tests/app/xvfb_clipboard.sh $<TARGET_FILE:zav>
           $<TARGET_FILE:zavcli> ${clip_keeper_path})
  set_tests_properties(app.xvfb_clipboard PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()
