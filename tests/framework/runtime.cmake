# Run-time tests that run the pellix-run program need it built first.
if(TARGET framework_RunnerTest AND TARGET pellix-run)
  add_dependencies(framework_RunnerTest pellix-run)
  if(TARGET pellix_test_RuntimeTestModules)
    add_dependencies(framework_RunnerTest pellix_test_RuntimeTestModules)
  endif()
endif()
