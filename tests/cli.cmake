# Command-line contracts of zavcli, checked as a user's script would call it.
file(GLOB cli_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/app/cli_*.sh)
foreach(s ${cli_scripts})
  get_filename_component(n ${s} NAME_WE)
  add_test(NAME app.${n} COMMAND ${s} $<TARGET_FILE:zavcli>)
  set_tests_properties(app.${n} PROPERTIES LABELS app)
endforeach()
