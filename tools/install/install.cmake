# Installation: zav and zavcli in bin/, the factory library in share/zav/ (an installed zav copies
# it into the user's folder on its first start, finding it as ../share/zav beside its own folder,
# so the two destinations stay bin and share), a desktop entry and the icon drawn from the logo.
add_executable(make_icon ${CMAKE_SOURCE_DIR}/tools/icon/make_icon.cpp)
target_link_libraries(make_icon PRIVATE zavcore)

# The share/ tree as it is installed, written into the build folder: only factory content, never
# what a user of the build folder's own zav has saved beside it.
set(zav_share_dir ${CMAKE_BINARY_DIR}/share)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/share.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zav_share_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zav_share_dir}/zav ${zav_share_dir}/icons/hicolor
  COMMAND make_factory ${zav_share_dir}/zav
  COMMAND make_icon ${zav_share_dir}/icons/hicolor
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/share.stamp
  DEPENDS make_factory make_icon
  COMMENT "Writing the installed factory library and the icons")
add_custom_target(zav_share ALL DEPENDS ${CMAKE_BINARY_DIR}/share.stamp)

install(TARGETS zavcli RUNTIME DESTINATION bin)
if(TARGET zav)
  install(TARGETS zav RUNTIME DESTINATION bin)
endif()
install(DIRECTORY ${zav_share_dir}/zav ${zav_share_dir}/icons DESTINATION share)
install(FILES ${CMAKE_SOURCE_DIR}/tools/install/zav.desktop DESTINATION share/applications)

# The build folder's own zav finds the factory library beside it on its first start.
if(TARGET zav)
  add_dependencies(zav factory)
endif()

# The manual pages, with the version filled in, compressed as Debian keeps them (gzip -9n: no name
# or time stamp inside, so the same source gives the same bytes).
set(zav_man_gz)
foreach(page zav.1 zavcli.1)
  configure_file(${CMAKE_SOURCE_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
    VERBATIM)
  list(APPEND zav_man_gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(zav_man ALL DEPENDS ${zav_man_gz})
install(FILES ${zav_man_gz} DESTINATION share/man/man1)
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
