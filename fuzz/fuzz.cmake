# libFuzzer harnesses (fuzz/fuzz_*.cpp, one executable each) and the program that writes their
# seed corpora (fuzz/make_seeds.cpp). Configured by fuzz/run with clang and -DZAV_FUZZ=ON.
file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
foreach(f ${fuzz_srcs})
  get_filename_component(fn ${f} NAME_WE)
  add_executable(${fn} ${f})
  target_include_directories(${fn} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(${fn} PRIVATE zavcore)
  target_link_options(${fn} PRIVATE -fsanitize=fuzzer)
endforeach()
add_executable(make_seeds ${CMAKE_SOURCE_DIR}/fuzz/make_seeds.cpp)
target_include_directories(make_seeds PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(make_seeds PRIVATE zavcore)
