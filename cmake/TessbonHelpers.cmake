# Shared precompiled header: Qt and the standard library are most of every translation unit.
set(TESSBON_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QJsonObject>
  <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QJsonValue> <QtCore/QDateTime>
  <QtCore/QPointer> <QtCore/QTimer> <QtCore/QVariant> <QtCore/QHash> <QtCore/QList>
  <QtCore/QMap> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo>
  <memory> <optional> <functional> <vector> <string> <chrono>)

function(tessbon_pch target)
  target_precompile_headers(${target} PRIVATE ${TESSBON_PCH_HEADERS})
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
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false"
    TIMEOUT 600)
endfunction()
