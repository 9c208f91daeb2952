# One test program per area of the host: host/tests/<area>/*.cpp -> host_<area>_tests.
file(GLOB areas LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*)
foreach(dir ${areas})
  if(IS_DIRECTORY ${dir})
    tessbon_add_test_area(host ${dir} host_services PkgConfig::LIBHEIF)
  endif()
endforeach()
