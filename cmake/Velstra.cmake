# Shared build settings and helpers for every folder of the suite.

set(VELSTRA_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(VELSTRA_VERSION_MINOR ${PROJECT_VERSION_MINOR})

add_library(velstra_options INTERFACE)
target_compile_options(velstra_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
# __FILE__ (the log's source names) relative to the source root: the same
# objects in every checkout, so the compiler cache serves another folder's
# build of the same sources, unity batches included.
# The compiler cache gives the compiler the tree's paths relative to the build
# folder ("../common/x.cpp"): those lose the same prefix.
target_compile_options(velstra_options INTERFACE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
file(RELATIVE_PATH _velstra_up ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/+$" "" _velstra_up "${_velstra_up}")
if(_velstra_up)
  target_compile_options(velstra_options INTERFACE "-fmacro-prefix-map=${_velstra_up}/=")
endif()
target_compile_definitions(velstra_options INTERFACE
  VELSTRA_VERSION_MAJOR=${VELSTRA_VERSION_MAJOR}
  VELSTRA_VERSION_MINOR=${VELSTRA_VERSION_MINOR}
  QT_NO_KEYWORDS)

if(VELSTRA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VELSTRA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VELSTRA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VELSTRA_SANITIZE must be empty, address or thread")
endif()
if(VELSTRA_BUILD_FUZZ)
  # Undefined behaviour stops a fuzz run like a crash (no recovery). The
  # fuzzer's coverage hooks go only into the libraries whose parsers the
  # targets feed (fuzz/CMakeLists.txt): scripts/fuzz.sh builds only the
  # targets and what they link, and test.sh's ASan build holds the targets
  # beside the tests, whose other code and runs thus carry no hooks (in every
  # object they made that build's compiles a third slower, and every
  # comparison a call).
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# What -fsanitize=fuzzer-no-link adds, as options a target can take without
# giving up the shared precompiled headers (made without them).
set(VELSTRA_FUZZ_COVERAGE -fsanitize-coverage=inline-8bit-counters,indirect-calls,trace-cmp,pc-table)

# --- Build speed ------------------------------------------------------------
# Every compile goes through ccache when it is installed (VelstraCcache.cmake,
# on its own so that the test harness's self-test builds through it too).
include(${CMAKE_CURRENT_LIST_DIR}/VelstraCcache.cmake)

# A faster linker than the default one: the ~200 test programs link several
# times faster. mold before 2.4 can start the segment made read-only after
# relocation at a program's zero-filled thread-local data, outside the pages
# the segment maps; such a program does not start ("cannot apply additional
# memory protection after relocation"), depending only on how its sections
# fall. Debian 12 has mold 1.10, so lld links there.
option(VELSTRA_FAST_LINKER "Link with mold 2.4 or newer, else lld, when the toolchain supports it" ON)
if(VELSTRA_FAST_LINKER)
  include(CheckLinkerFlag)
  set(_velstra_linker "")
  find_program(VELSTRA_MOLD_PROGRAM mold)
  if(VELSTRA_MOLD_PROGRAM)
    execute_process(COMMAND "${VELSTRA_MOLD_PROGRAM}" --version OUTPUT_VARIABLE _mold_version ERROR_QUIET)
    if(_mold_version MATCHES "^mold ([0-9]+\\.[0-9]+)" AND CMAKE_MATCH_1 VERSION_GREATER_EQUAL 2.4)
      check_linker_flag(CXX "-fuse-ld=mold" VELSTRA_HAVE_MOLD)
      if(VELSTRA_HAVE_MOLD)
        set(_velstra_linker mold)
      endif()
    endif()
  endif()
  if(NOT _velstra_linker)
    check_linker_flag(CXX "-fuse-ld=lld" VELSTRA_HAVE_LLD)
    if(VELSTRA_HAVE_LLD)
      set(_velstra_linker lld)
    endif()
  endif()
  if(_velstra_linker)
    add_link_options(-fuse-ld=${_velstra_linker})
  endif()
endif()

# Precompiled headers: four shared sets (headless, windows, and each with
# GoogleTest for the test programs), compiled once per build and reused by
# every library and test program of their kind. They hold only headers whose
# content does not depend on which Qt modules a target links, so one set
# serves targets with different module macros. GCC and clang (the sanitizer
# and fuzz builds); clang's sets carry no time stamp, or the compiler cache
# could not serve the objects that use them.
if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  set(_pch_default ON)
else()
  set(_pch_default OFF)
endif()
option(VELSTRA_PCH "Share precompiled headers between the targets" ${_pch_default})
# A set carries the headers it was made from: a set that the compiler cache
# made in another checkout (which may be gone) is used without them.
if(VELSTRA_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp" "SHELL:-Xclang -fmodules-embed-all-files")
endif()

set(VELSTRA_PCH_CORE
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <memory>
  <mutex> <optional> <string> <thread> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap>
  <QObject> <QString> <QStringList> <QVariant>)
set(VELSTRA_PCH_UI
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFrame> <QGridLayout> <QGroupBox>
  <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QMessageBox> <QPainter> <QPixmap>
  <QPointer> <QPushButton> <QTabWidget> <QTimer> <QVBoxLayout> <QWidget>)
set(VELSTRA_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# velstra_make_pch_sets(): the holders of the shared sets; called once the
# Qt and GoogleTest packages are found.
function(velstra_make_pch_sets)
  if(NOT VELSTRA_PCH)
    return()
  endif()
  set(holder ${PROJECT_SOURCE_DIR}/cmake/pch_holder.cpp)
  add_library(velstra_pch_core OBJECT ${holder})
  target_link_libraries(velstra_pch_core PRIVATE velstra_options Qt6::Core)
  target_precompile_headers(velstra_pch_core PRIVATE ${VELSTRA_PCH_CORE})
  add_library(velstra_pch_ui OBJECT ${holder})
  target_link_libraries(velstra_pch_ui PRIVATE velstra_options Qt6::Widgets)
  target_precompile_headers(velstra_pch_ui PRIVATE ${VELSTRA_PCH_CORE} ${VELSTRA_PCH_UI})
  if(VELSTRA_BUILD_TESTS)
    add_library(velstra_pch_test OBJECT ${holder})
    target_link_libraries(velstra_pch_test PRIVATE velstra_options Qt6::Core GTest::gtest GTest::gmock)
    target_precompile_headers(velstra_pch_test PRIVATE ${VELSTRA_PCH_CORE} ${VELSTRA_PCH_GTEST})
    velstra_test_compile_options(velstra_pch_test)
    add_library(velstra_pch_testui OBJECT ${holder})
    target_link_libraries(velstra_pch_testui PRIVATE velstra_options Qt6::Widgets GTest::gtest GTest::gmock)
    target_precompile_headers(velstra_pch_testui PRIVATE ${VELSTRA_PCH_CORE} ${VELSTRA_PCH_UI} ${VELSTRA_PCH_GTEST})
    velstra_test_compile_options(velstra_pch_testui)
  endif()
endfunction()

# Unity builds: a library's sources compile in batches of VELSTRA_UNITY_BATCH
# files, one compiler run per batch, which halves the cost of the headers
# and inline code they share. Names private to a source file (anonymous
# namespace, static) must therefore be unique within its library.
# The batch files are our own (CMake's name each source by its absolute
# path): they name a source from the top of the tree ("common/LogHead.cpp",
# found through the tree's include folder), so a batch reads the same in
# every checkout and the compiler cache serves one checkout's objects to
# another. A source with compile definitions or options of its own, or
# marked SKIP_UNITY_BUILD_INCLUSION, compiles on its own.
option(VELSTRA_UNITY "Compile each library's sources in batches" ON)
set(VELSTRA_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# velstra_make_unity(target): called once the target's folder is read, so
# that the properties set on its sources after the target are seen.
function(velstra_make_unity target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(batches)
  set(batch)
  foreach(s IN LISTS srcs)
    if(NOT IS_ABSOLUTE ${s})
      set(s ${dir}/${s})
    endif()
    if(NOT s MATCHES "\\.cpp$")
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${s})
    get_source_file_property(skip ${s} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(defs ${s} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${s} COMPILE_OPTIONS)
    get_source_file_property(generated ${s} GENERATED)
    if(skip OR defs OR opts OR generated OR rel MATCHES "^\\.\\./")
      continue()
    endif()
    list(APPEND batch ${s})
    list(LENGTH batch n)
    if(n EQUAL VELSTRA_UNITY_BATCH)
      list(JOIN batch "|" joined)
      list(APPEND batches "${joined}")
      set(batch)
    endif()
  endforeach()
  list(LENGTH batch n)
  if(n GREATER 1)
    list(JOIN batch "|" joined)
    list(APPEND batches "${joined}")
  endif()
  set(k 0)
  foreach(joined IN LISTS batches)
    string(REPLACE "|" ";" batch "${joined}")
    set(content "/* Sources of ${target} compiled as one (made by the build). */\n")
    foreach(s IN LISTS batch)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${s})
      string(APPEND content "#include \"${rel}\"\n")
    endforeach()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/unity_${k}.cpp)
    set(old "")
    if(EXISTS ${out})
      file(READ ${out} old)
    endif()
    if(NOT old STREQUAL content)
      file(WRITE ${out} "${content}")
    endif()
    set_source_files_properties(${batch} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${out})
    math(EXPR k "${k} + 1")
  endforeach()
endfunction()

# velstra_test_compile_options(target): how the tests' own code is compiled.
# The code under test keeps the build's optimisation; the test programs are
# compiled for build time, at -O0 in every build: a test file compiles in
# about half the time it takes at -O1, and its code only drives the code
# under test. The test holders of the precompiled headers take the same
# level, or the compiler would not use them. (The test helpers' library,
# whose window check reads every pixel of a picture, keeps the build's.)
# velstra_leak_suppressions(target): in the address-sanitized build, the
# program's list of libraries whose own leaks the leak checker does not report
# (platform/sanitizer/leak_suppressions.cpp).
function(velstra_leak_suppressions target)
  if(VELSTRA_SANITIZE STREQUAL "address")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/sanitizer/leak_suppressions.cpp)
  endif()
endfunction()

function(velstra_test_compile_options target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# velstra_use_pch(target core|ui|test|testui)
function(velstra_use_pch target kind)
  if(VELSTRA_PCH AND TARGET velstra_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM velstra_pch_${kind})
  endif()
endfunction()

# Qt's test library without the absolute source and build paths it defines
# for QFINDTESTDATA (unused here): with them no test object could be shared
# between checkouts.
function(velstra_make_qttest)
  add_library(velstra_qttest INTERFACE)
  target_link_libraries(velstra_qttest INTERFACE $<LINK_ONLY:Qt6::Test>)
  target_include_directories(velstra_qttest SYSTEM INTERFACE
    $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(velstra_qttest INTERFACE QT_TESTLIB_LIB)
endfunction()

# velstra_add_library(name SOURCES ... DEPS ... [PCH core|ui])
function(velstra_add_library name)
  cmake_parse_arguments(A "" "PCH" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  # Every include names its folder from the top of the tree ("device/ZV_Menu.h").
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC velstra_options ${A_DEPS})
  if(NOT A_PCH)
    set(A_PCH core)
  endif()
  velstra_use_pch(${name} ${A_PCH})
  if(VELSTRA_UNITY)
    # (A deferred call's arguments are read when it runs: the name goes in as it is now.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL velstra_make_unity [[${name}]])")
  endif()
endfunction()

# velstra_add_gtest(name SOURCES ... DEPS ... [LABELS ...])
# Label "tsan" marks the tests that also run under ThreadSanitizer in CI.
function(velstra_add_gtest name)
  if(NOT VELSTRA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE velstra_options ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  velstra_test_compile_options(${name})
  velstra_leak_suppressions(${name})
  if(velstra_testsupport_ui IN_LIST A_DEPS)
    velstra_use_pch(${name} testui)
  else()
    velstra_use_pch(${name} test)
  endif()
  # Test files declare no Qt classes of their own (nothing for moc to do); a
  # test that needs one enables AUTOMOC on its target.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC OFF)
  velstra_discover_runs(${name} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${A_LABELS})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/VelstraDiscoverRuns.cmake)

# velstra_suite_program(target subdir): places a program in the suite layout.
function(velstra_suite_program target subdir)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELSTRA_SUITE_DIR}/${subdir})
  velstra_leak_suppressions(${target})
endfunction()

# velstra_folder_library(name DEPS ...): a library of every .cpp in the folder
# (new units join by being created), and one test program per tests/test_*.cpp.
# A test file marks its CTest labels with a comment line "// ctest-labels: tsan".
function(velstra_folder_library name)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  velstra_add_library(${name} SOURCES ${srcs} DEPS ${A_DEPS})
  velstra_check_headless(${name})
  velstra_folder_tests(${name} DEPS ${A_TEST_DEPS})
endfunction()

# velstra_check_headless(target ...): a headless library holds no window code.
# Its sources may not include Qt Widgets, Gui painting or PrintSupport headers
# (windows live in <program>/ui/, see velstra_ui_library).
function(velstra_check_headless)
  foreach(t IN LISTS ARGN)
    get_target_property(srcs ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    foreach(s IN LISTS srcs)
      if(NOT IS_ABSOLUTE ${s})
        set(s ${dir}/${s})
      endif()
      get_filename_component(h ${s} NAME_WLE)
      get_filename_component(sd ${s} DIRECTORY)
      foreach(f ${s} ${sd}/${h}.h)
        if(EXISTS ${f})
          file(STRINGS ${f} bad REGEX "^#include <(QtWidgets/|QtGui/|QtPrintSupport/)?Q(Widget|Application|Dialog|MessageBox|MainWindow|PushButton|Label|Painter|Printer|Pixmap|Image)[ >]")
          if(bad)
            message(FATAL_ERROR "${f}: window code in the headless library ${t}; put it in the program's ui/ folder")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# velstra_check_folder_sources(target ...): in a folder whose libraries list
# their sources by hand, every .cpp of the folder belongs to one of them.
function(velstra_check_folder_sources)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(listed "")
  foreach(t IN LISTS ARGN)
    get_target_property(ts ${t} SOURCES)
    foreach(s IN LISTS ts)
      list(APPEND listed ${CMAKE_CURRENT_SOURCE_DIR}/${s})
    endforeach()
  endforeach()
  foreach(s IN LISTS srcs)
    if(NOT s IN_LIST listed)
      message(FATAL_ERROR "${s} belongs to no library; add it to one in ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt")
    endif()
  endforeach()
  velstra_check_headless(${ARGN})
endfunction()

# velstra_ui_library(name DEPS ... [TEST_DEPS ...]): a program's windows, in
# its ui/ folder: every .cpp there, linked with the program's headless core
# (DEPS) and Qt Widgets and PrintSupport. Its tests (ui/tests/test_*.cpp) run
# offscreen with the window helpers of velstra_testsupport_ui.
function(velstra_ui_library name)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  velstra_add_library(${name} SOURCES ${srcs} DEPS ${A_DEPS} Qt6::Widgets Qt6::PrintSupport PCH ui)
  if(TARGET velstra_testsupport_ui)
    velstra_folder_tests(${name} DEPS velstra_testsupport_ui ${A_TEST_DEPS})
    # The screenshot tests run once more at scale 2, in runs of their own
    # ("<suite>_x2", label "x2"). Only the scale is set: the tests' support
    # picks the offscreen platform.
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
    foreach(t IN LISTS tests)
      get_filename_component(tn ${t} NAME_WE)
      if(TARGET ${tn})
        velstra_discover_runs(${tn} SUFFIX _x2 FILTER *Screenshot* ENVIRONMENT "QT_SCALE_FACTOR=2" LABELS x2)
      endif()
    endforeach()
  endif()
endfunction()

# velstra_program(target subdir SOURCES ... DEPS ...): a suite program, a thin
# main over its libraries, placed in the suite layout.
function(velstra_program target subdir)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  # Every program carries its version as an ELF note (platform/version_stamp.h).
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/stamp/VersionNote.cpp)
  target_link_libraries(${target} PRIVATE velstra_options ${A_DEPS})
  velstra_suite_program(${target} ${subdir})
endfunction()

function(velstra_folder_tests lib)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
  foreach(t IN LISTS tests)
    get_filename_component(tn ${t} NAME_WE)
    file(STRINGS ${t} label_lines REGEX "^// ctest-labels:")
    set(labels "")
    foreach(l IN LISTS label_lines)
      string(REGEX REPLACE "^// ctest-labels:[ ]*" "" l "${l}")
      string(REPLACE " " ";" l "${l}")
      list(APPEND labels ${l})
    endforeach()
    if(VELSTRA_ONLY_LABEL AND NOT VELSTRA_ONLY_LABEL IN_LIST labels)
      continue()
    endif()
    velstra_add_gtest(${tn} SOURCES ${t} DEPS ${lib} velstra_testsupport ${A_DEPS} LABELS ${labels})
  endforeach()
endfunction()

# velstra_make_tests_target(): "all_tests", every program the tests run (the
# programs in the build's tests/ folder and what they depend on) and the
# simulator with its data; what a test stage builds, without the benchmarks
# and the suite's other programs. Called at the end of the top CMakeLists.
function(velstra_make_tests_target)
  if(NOT VELSTRA_BUILD_TESTS)
    return()
  endif()
  set(found "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs d)
    get_property(targets DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE")
        get_target_property(out ${t} RUNTIME_OUTPUT_DIRECTORY)
        if(out STREQUAL "${CMAKE_BINARY_DIR}/tests")
          list(APPEND found ${t})
        endif()
      endif()
    endforeach()
    get_property(sub DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
  endwhile()
  add_custom_target(all_tests)
  add_dependencies(all_tests ${found} devsim devsim_data)
endfunction()
