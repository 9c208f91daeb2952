# Included from the top level so that test targets share one directory scope (and so one
# precompiled header: Qt Test's per-directory definitions must match).

# The fake servers and the stand-in world: what the stand-in backend is made of. No test framework,
# so that the backend (and scripts/run, which builds it) compiles nothing of the tests.
set(TESTKIT_SERVER_SOURCES
  fake_api_server.cpp fake_api_server.h
  test_certificate.cpp test_certificate.h
  fake_api_catalogue.cpp fake_api_catalogue.h
  fake_chat_server.cpp fake_chat_server.h
  fake_file_store.cpp fake_file_store.h
  fake_message_history.cpp fake_message_history.h
  fake_qr_login.cpp fake_qr_login.h
  fake_realtime_server.cpp fake_realtime_server.h
  chat_fixture.cpp chat_fixture.h
  conversation_rows.cpp conversation_rows.h)
list(TRANSFORM TESTKIT_SERVER_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
file(GLOB TESTKIT_WORLD_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/world/*.cpp ${CMAKE_CURRENT_LIST_DIR}/world/*.h)
# The world and its seed both name the message types (kText, kSystem...); the world is large
# enough to be a batch of its own.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/world/world.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
add_library(testkit_servers STATIC ${TESTKIT_SERVER_SOURCES} ${TESTKIT_WORLD_SOURCES})
target_include_directories(testkit_servers PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(testkit_servers PUBLIC fendal Qt6::Gui Qt6::HttpServer)
tessbon_pch(testkit_servers)
# The world's pictures, voice clip, video and documents, made by world/fixtures/make_fixtures.
file(GLOB TESTKIT_WORLD_FIXTURES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/world/fixtures/*)
list(FILTER TESTKIT_WORLD_FIXTURES EXCLUDE REGEX "/make_fixtures(\\.cpp)?$")
if(TESTKIT_WORLD_FIXTURES)
  qt_add_resources(testkit_servers testkit_world_fixtures PREFIX /world/fixtures
    BASE ${CMAKE_CURRENT_LIST_DIR}/world/fixtures FILES ${TESTKIT_WORLD_FIXTURES})
endif()

file(GLOB TESTKIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
list(FILTER TESTKIT_SOURCES EXCLUDE REGEX "backend_main\\.cpp$")
list(REMOVE_ITEM TESTKIT_SOURCES ${TESTKIT_SERVER_SOURCES})

add_library(testkit STATIC ${TESTKIT_SOURCES})
# The tests' main stays an object of its own: a benchmark, with a main of its own, links the
# test kit and must not pull it in with a batch.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/test_main.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(testkit PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
tessbon_qt_test_target()
target_link_libraries(testkit PUBLIC testkit_servers fendal Qt6::Widgets Qt6::DBus Qt6::HttpServer tessbon_qt_test GTest::gtest GTest::gmock)
tessbon_pch(testkit <gtest/gtest.h>)

# The fakes as one program: a local stand-in backend for trying the client.
add_executable(tessbon-backend ${CMAKE_CURRENT_LIST_DIR}/backend_main.cpp)
target_link_libraries(tessbon-backend PRIVATE testkit_servers)
target_precompile_headers(tessbon-backend REUSE_FROM testkit_servers)

# Remakes the world's fixtures: build it by name (it is not part of "all") and run
# testkit/world/fixtures/make_fixtures.
add_executable(tessbon-world-fixtures EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/world/fixtures/make_fixtures.cpp)
target_link_libraries(tessbon-world-fixtures PRIVATE testkit_servers Qt6::Gui)

# A desktop of a test's own (Xvfb and a window manager) and what a person at it sees and does:
# the screen's pixels and synthesised input (the gallery's X11 mode and the desktop smoke test).
pkg_check_modules(X11_XTEST REQUIRED IMPORTED_TARGET x11 xtst)
file(GLOB TESTKIT_X11_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/x11/*.cpp ${CMAKE_CURRENT_LIST_DIR}/x11/*.h)
add_library(testkit_x11 STATIC ${TESTKIT_X11_SOURCES})
target_include_directories(testkit_x11 PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(testkit_x11 PUBLIC Qt6::Gui PRIVATE PkgConfig::X11_XTEST)
