# korvex_add_test(NAME n COMMAND cmd args... [TIMEOUT s] [RESOURCE_LOCK r...] [LABELS l...])
# Every test runs through isolate.sh: its own HOME and XDG folders, offscreen Qt,
# so no test reads or writes the user's settings.
set(KORVEX_ISOLATE ${CMAKE_CURRENT_LIST_DIR}/isolate.sh CACHE INTERNAL "")
function(korvex_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;RESOURCE_LOCK;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${KORVEX_ISOLATE} ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "KORVEX_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};KORVEX_SOURCE=${CMAKE_SOURCE_DIR}")
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# A Qt Test executable linked to the given libraries and registered as one test.
# korvex_qt_test(NAME n SOURCES s... LIBS l... [TIMEOUT s] [RESOURCE_LOCK r...])
function(korvex_qt_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;RESOURCE_LOCK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  korvex_add_test(NAME ${T_NAME} COMMAND $<TARGET_FILE:${T_NAME}> TIMEOUT ${T_TIMEOUT}
    RESOURCE_LOCK ${T_RESOURCE_LOCK})
endfunction()
