# The screenshot gallery (scripts/shots): every built screen in its states, offscreen, with the
# stand-in world's data. Its test draws them all into a temporary folder and fails on a screen
# that cannot be built or a picture that is empty.
file(GLOB TESSBON_SHOTS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
add_executable(tessbon-shots ${TESSBON_SHOTS_SOURCES})
target_link_libraries(tessbon-shots PRIVATE quorvi testkit_servers)
target_precompile_headers(tessbon-shots REUSE_FROM testkit_servers)
add_test(NAME quorvi_shots
         COMMAND sh -c "out=$(mktemp -d) && \"$0\" --out \"$out\"; status=$?; rm -rf \"$out\"; exit $status"
                 $<TARGET_FILE:tessbon-shots>)
set_tests_properties(quorvi_shots PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
