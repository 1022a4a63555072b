# pellix_add_test(NAME name SOURCES a.cc b.cc LIBS lib... [LABELS l...])
# One GoogleTest executable registered with CTest. Tests run with the build
# folder as working directory, and know where the shared material is.
function(pellix_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} pellix_testutil GTest::gtest GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()


# pellix_configure_program(TEMPLATE NAME [INSTALL]): a script program made from
# TEMPLATE (@VAR@ substituted) as bin/NAME, executable, and installed into bin/
# with INSTALL.
function(pellix_configure_program template name)
  cmake_parse_arguments(arg "INSTALL" "" "" ${ARGN})
  configure_file(${template} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE
                 @ONLY)
  if(arg_INSTALL)
    install(PROGRAMS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name} DESTINATION bin)
  endif()
endfunction()
