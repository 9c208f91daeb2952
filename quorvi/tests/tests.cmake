# One test program per area of the application: quorvi/tests/<area>/*.cpp -> quorvi_<area>_tests.
file(GLOB areas LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*)
foreach(dir ${areas})
  get_filename_component(area ${dir} NAME)
  if(IS_DIRECTORY ${dir} AND NOT area STREQUAL "compile_fail" AND NOT area STREQUAL "programs")
    if(area STREQUAL "desktop_host")
      # App through the host's real channels and services.
      tessbon_add_test_area(quorvi ${dir} quorvi host_services)
    else()
      tessbon_add_test_area(quorvi ${dir} quorvi)
    endif()
  endif()
endforeach()

# The real program on a desktop of the test's own (Xvfb, a window manager, a session bus).
if(TARGET quorvi_desktop_smoke_tests)
  target_link_libraries(quorvi_desktop_smoke_tests PRIVATE testkit_x11)
  add_dependencies(quorvi_desktop_smoke_tests Tessbon App)
  target_compile_definitions(quorvi_desktop_smoke_tests PRIVATE TESSBON_HOST_PROGRAM="$<TARGET_FILE:Tessbon>")
  set_tests_properties(quorvi_desktop_smoke_tests PROPERTIES TIMEOUT 300)
endif()

# Programs the tests start as processes of their own.
add_executable(quorvi_quit_probe ${CMAKE_CURRENT_LIST_DIR}/programs/quit_probe.cpp)
target_link_libraries(quorvi_quit_probe PRIVATE quorvi testkit_servers)
if(TARGET quorvi_quit_tests)
  add_dependencies(quorvi_quit_tests quorvi_quit_probe)
  target_compile_definitions(quorvi_quit_tests PRIVATE TESSBON_QUIT_PROBE="$<TARGET_FILE:quorvi_quit_probe>")
endif()

# Registering a controller under a key that does not fit must not compile. The file as it stands is
# part of the build; each check builds it once more with one wrong registration and passes when the
# compiler gives the registry's reason. (The checks run the build tool in this build folder, so
# they take turns.)
set(registry_keys ${CMAKE_CURRENT_LIST_DIR}/compile_fail/registry_keys.cpp)
add_library(quorvi_registry_keys OBJECT ${registry_keys})
target_link_libraries(quorvi_registry_keys PRIVATE quorvi)
foreach(check "UNRELATED_KEY|registered under a type it derives from"
              "OWN_CLASS_KEY|names a RegistryKey is registered under it"
              "NO_KEY|deduce template parameter")
  string(REPLACE "|" ";" check "${check}")
  list(GET check 0 case)
  list(GET check 1 reason)
  string(TOLOWER ${case} name)
  add_library(quorvi_registry_${name} OBJECT EXCLUDE_FROM_ALL ${registry_keys})
  target_link_libraries(quorvi_registry_${name} PRIVATE quorvi)
  target_compile_definitions(quorvi_registry_${name} PRIVATE ${case})
  add_test(NAME quorvi_registry_${name}_does_not_compile
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target quorvi_registry_${name})
  set_tests_properties(quorvi_registry_${name}_does_not_compile PROPERTIES
                       PASS_REGULAR_EXPRESSION "${reason}" RESOURCE_LOCK build_folder)
endforeach()
