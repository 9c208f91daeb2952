file(GLOB areas LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*)
foreach(dir ${areas})
  if(IS_DIRECTORY ${dir})
    tessbon_add_test_area(fendal ${dir} fendal)
  endif()
endforeach()

# The world's tests also start the stand-in backend as the program it is.
if(TARGET fendal_world_tests)
  add_dependencies(fendal_world_tests tessbon-backend)
  target_compile_definitions(fendal_world_tests PRIVATE TESSBON_BACKEND_PROGRAM="$<TARGET_FILE:tessbon-backend>")
endif()
