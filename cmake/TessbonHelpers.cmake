# Shared precompiled header: Qt and the standard library are most of every translation unit.
set(TESSBON_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QJsonObject>
  <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QJsonValue> <QtCore/QDateTime>
  <QtCore/QPointer> <QtCore/QTimer> <QtCore/QVariant> <QtCore/QHash> <QtCore/QList>
  <QtCore/QMap> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo>
  <memory> <optional> <functional> <vector> <string> <chrono>)

# A compiled header holds the absolute paths of its build folder, so ccache would never reuse the
# objects built with it in another clone. ccache may hash "<gch>.sum" instead (pch_external_checksum,
# set by scripts/build): it names exactly what the header's content depends on — the header list,
# the compiler and the versions of the packages whose headers it holds.
execute_process(
  COMMAND dpkg-query -W -f=${Package}=${Version}\n qt6-base-dev qcoro-qt6-dev libgtest-dev libgmock-dev libc6-dev libstdc++-12-dev
  OUTPUT_VARIABLE TESSBON_PCH_PACKAGES ERROR_QUIET)

function(tessbon_pch_checksum target)
  get_target_property(dir ${target} BINARY_DIR)
  string(SHA256 sum "${ARGN}|${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}|${CMAKE_BUILD_TYPE}|${TESSBON_SANITIZE}|${TESSBON_PCH_PACKAGES}")
  file(WRITE ${dir}/CMakeFiles/${target}.dir/cmake_pch.hxx.gch.sum "${sum}\n")
endfunction()

function(tessbon_pch target)
  target_precompile_headers(${target} PRIVATE ${TESSBON_PCH_HEADERS} ${ARGN})
  tessbon_pch_checksum(${target} ${TESSBON_PCH_HEADERS} ${ARGN})
endfunction()

# Qt Test without its per-target absolute source and build paths as compile definitions: those
# would differ in every clone and defeat the compiler cache.
function(tessbon_qt_test_target)
  if(TARGET tessbon_qt_test)
    return()
  endif()
  get_target_property(inc Qt6::Test INTERFACE_INCLUDE_DIRECTORIES)
  add_library(tessbon_qt_test INTERFACE)
  target_include_directories(tessbon_qt_test SYSTEM INTERFACE ${inc})
  target_compile_definitions(tessbon_qt_test INTERFACE QT_TESTLIB_LIB)
  target_link_libraries(tessbon_qt_test INTERFACE $<TARGET_FILE:Qt6::Test> Qt6::Core)
endfunction()

# One test executable per folder of test sources: tests/<area>/*.cpp -> <prefix>_<area>_tests.
function(tessbon_add_test_area prefix dir)
  get_filename_component(area ${dir} NAME)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT sources)
    return()
  endif()
  set(target ${prefix}_${area}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE testkit ${ARGN})
  target_precompile_headers(${target} REUSE_FROM testkit)
  add_test(NAME ${target} COMMAND ${target})
  set(env "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false")
  if(TESSBON_SANITIZE)
    # Qt and the system libraries keep process-lifetime allocations: leaks are not what this build looks for.
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" "UBSAN_OPTIONS=print_stacktrace=1")
  endif()
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()
