# Included from the top level so that test targets share one directory scope (and so one
# precompiled header: Qt Test's per-directory definitions must match).
file(GLOB TESTKIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
list(FILTER TESTKIT_SOURCES EXCLUDE REGEX "backend_main\\.cpp$")

add_library(testkit STATIC ${TESTKIT_SOURCES})
target_include_directories(testkit PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(testkit PUBLIC fendal Qt6::Widgets Qt6::HttpServer Qt6::Test GTest::gtest GTest::gmock)
target_precompile_headers(testkit PRIVATE ${TESSBON_PCH_HEADERS} <gtest/gtest.h>)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/backend_main.cpp)
  # The fakes as one program: a local stand-in backend for trying the client.
  add_executable(tessbon-backend ${CMAKE_CURRENT_LIST_DIR}/backend_main.cpp)
  target_link_libraries(tessbon-backend PRIVATE testkit)
  target_precompile_headers(tessbon-backend REUSE_FROM testkit)
endif()
