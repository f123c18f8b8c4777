# Live output through JACK: each test starts its own dummy server (tests/app/lib_jack.sh).
# They run alone (RUN_SERIAL): the dummy servers run synchronously, and a machine busy with every
# other test at once made their first client miss its ten seconds to appear.
if(JACK_FOUND AND TARGET zavcli)
  add_test(NAME app.jack_play COMMAND ${CMAKE_SOURCE_DIR}/tests/app/jack_play.sh $<TARGET_FILE:zavcli> $<TARGET_FILE:jack_record>)
  set_tests_properties(app.jack_play PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)
endif()
if(JACK_FOUND AND TARGET zav AND TARGET zavcli)
  add_test(NAME app.xvfb_jack COMMAND ${CMAKE_SOURCE_DIR}/tests/app/xvfb_jack.sh $<TARGET_FILE:zav> $<TARGET_FILE:zavcli> $<TARGET_FILE:jack_record>)
  set_tests_properties(app.xvfb_jack PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)
endif()
if(JACK_FOUND AND TARGET zavcli)
  add_test(NAME app.jack_midi COMMAND ${CMAKE_SOURCE_DIR}/tests/app/jack_midi.sh $<TARGET_FILE:zavcli> $<TARGET_FILE:jack_midi>)
  set_tests_properties(app.jack_midi PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)
endif()
if(JACK_FOUND AND TARGET zav AND TARGET zavcli)
  add_test(NAME app.xvfb_midi COMMAND ${CMAKE_SOURCE_DIR}/tests/app/xvfb_midi.sh $<TARGET_FILE:zav> $<TARGET_FILE:zavcli> $<TARGET_FILE:jack_midi>)
  set_tests_properties(app.xvfb_midi PROPERTIES LABELS app SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)
endif()
