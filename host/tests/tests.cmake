# One test program per area of the host: host/tests/<area>/*.cpp -> host_<area>_tests.
file(GLOB areas LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*)
foreach(dir ${areas})
  if(IS_DIRECTORY ${dir})
    tessbon_add_test_area(host ${dir} host_services PkgConfig::LIBHEIF)
  endif()
endforeach()

# The single-instance tests start the host program itself as child processes.
if(TARGET host_single_instance_tests)
  add_dependencies(host_single_instance_tests Tessbon)
  target_compile_definitions(host_single_instance_tests PRIVATE TESSBON_HOST_PROGRAM="$<TARGET_FILE:Tessbon>"
                             TESSBON_DESKTOP_ENTRY="${CMAKE_SOURCE_DIR}/host/dist/tessbon.desktop")
endif()
