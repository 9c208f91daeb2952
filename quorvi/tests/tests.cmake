# One test program per area of the application: quorvi/tests/<area>/*.cpp -> quorvi_<area>_tests.
file(GLOB areas LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*)
foreach(dir ${areas})
  if(IS_DIRECTORY ${dir})
    get_filename_component(area ${dir} NAME)
    if(area STREQUAL "desktop_host")
      # App through the host's real channels and services.
      tessbon_add_test_area(quorvi ${dir} quorvi host_services)
    else()
      tessbon_add_test_area(quorvi ${dir} quorvi)
    endif()
  endif()
endforeach()
