# quillmere_add_test(<name> [SOURCES extra.cpp ...])
# Builds tst_<name> from tst_<name>.cpp plus the shared test support and
# registers it with ctest, running widgets on the offscreen platform.
function(quillmere_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(target tst_${name})
  add_executable(${target} tst_${name}.cpp ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE quillmere_testsupport Qt::Test)
  quillmere_set_warnings(${target})
  add_test(NAME ${name} COMMAND ${target})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TZ=UTC;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    TIMEOUT 300)
endfunction()
