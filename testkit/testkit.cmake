# Included from the top level so that test targets share one directory scope (and so one
# precompiled header: Qt Test's per-directory definitions must match).
file(GLOB TESTKIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
list(FILTER TESTKIT_SOURCES EXCLUDE REGEX "backend_main\\.cpp$")

add_library(testkit STATIC ${TESTKIT_SOURCES})
target_include_directories(testkit PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
tessbon_qt_test_target()
target_link_libraries(testkit PUBLIC fendal Qt6::Widgets Qt6::DBus Qt6::HttpServer tessbon_qt_test GTest::gtest GTest::gmock)
tessbon_pch(testkit <gtest/gtest.h>)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/backend_main.cpp)
  # The fakes as one program: a local stand-in backend for trying the client.
  add_executable(tessbon-backend ${CMAKE_CURRENT_LIST_DIR}/backend_main.cpp)
  target_link_libraries(tessbon-backend PRIVATE testkit)
  target_precompile_headers(tessbon-backend REUSE_FROM testkit)
endif()
