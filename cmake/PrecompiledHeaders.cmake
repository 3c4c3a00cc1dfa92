# Parsing headers is most of each compile here: the standard library, JSON, GoogleTest and Qt
# cost several seconds a file, the file's own code a fraction of one. Each library precompiles the
# headers its kind of code shares. Test programs and benchmarks, many small targets with one set of
# flags, reuse one precompiled header per kind, made once per build by a program of its own: a
# program, because a header precompiled for a library's position-independent code cannot serve an
# executable's.

set(tavlen_std_headers
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <system_error> <thread> <utility>
  <vector>)
set(tavlen_json_headers <nlohmann/json.hpp>)
set(tavlen_qt_core_headers
  <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QJsonObject>
  <QtCore/QJsonDocument> <QtCore/QJsonArray> <QtCore/QDateTime> <QtCore/QTimer> <QtCore/QUrl>
  <QtCore/QPointer> <QtCore/QLoggingCategory> <QtCore/QCoreApplication>)
set(tavlen_qt_coro_headers <QCoro/QCoroTask>)
set(tavlen_qt_widgets_headers
  <QtGui/QPainter> <QtWidgets/QWidget> <QtWidgets/QBoxLayout> <QtWidgets/QLabel>
  <QtWidgets/QApplication> <QtWidgets/QAbstractButton>)
# QtTest's own header stays out: which parts of it compile depends on the Qt modules that each
# test program links.
set(tavlen_test_headers <gtest/gtest.h> <gmock/gmock.h>)

# tavlen_precompile_headers(TARGET KIND...): KIND is one or more of STD, JSON, QT_CORE, QT_CORO,
# QT_WIDGETS, TEST.
function(tavlen_precompile_headers target)
  set(headers "")
  foreach(kind IN LISTS ARGN)
    string(TOLOWER "${kind}" kind)
    list(APPEND headers ${tavlen_${kind}_headers})
  endforeach()
  # C++ headers only: a target's C files (generated code) get no precompiled header.
  list(TRANSFORM headers REPLACE ">$" "$<ANGLE-R>")
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# tavlen_shared_precompiled_headers(NAME LIBRARIES libs... KINDS kinds...): the program that makes
# the precompiled header which programs linking the same LIBRARIES reuse.
function(tavlen_shared_precompiled_headers name)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;KINDS" ${ARGN})
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "int main() { return 0; }\n")
  add_executable(${name} "${source}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  tavlen_precompile_headers(${name} ${ARG_KINDS})
endfunction()
