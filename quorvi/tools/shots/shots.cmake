# The screenshot gallery (scripts/shots): every built screen in its states, offscreen, with the
# stand-in world's data. Its test draws them all into a temporary folder and fails on a screen
# that cannot be built or a picture that is empty or (nearly) of one colour.
file(GLOB TESSBON_SHOTS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
add_executable(tessbon-shots ${TESSBON_SHOTS_SOURCES})
target_link_libraries(tessbon-shots PRIVATE quorvi testkit_servers testkit_x11)
target_precompile_headers(tessbon-shots REUSE_FROM testkit_servers)
add_test(NAME quorvi_shots
         COMMAND sh -c "out=$(mktemp -d) && \"$0\" --out \"$out\"; status=$?; rm -rf \"$out\"; exit $status"
                 $<TARGET_FILE:tessbon-shots>)
set_tests_properties(quorvi_shots PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
# The windows that a real X server has shown wrongly, drawn on one (Xvfb with openbox, started and
# ended by the program) and read from its screen: the preview window, the file button's chooser,
# the send-file and forward dialogs after their entrance.
add_test(NAME quorvi_shots_x11
         COMMAND sh -c "out=$(mktemp -d) && \"$0\" --x11 --out \"$out\" --only preview- --only file-chooser --only send-file --only forward-; status=$?; rm -rf \"$out\"; exit $status"
                 $<TARGET_FILE:tessbon-shots>)
set_tests_properties(quorvi_shots_x11 PROPERTIES TIMEOUT 300)
