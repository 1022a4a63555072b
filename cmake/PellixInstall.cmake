# The installed tree, laid out as the build tree is, so that programs find
# everything relative to themselves wherever the tree is moved:
#   bin/                    pellix-run, pellix-ls, pellix-merge
#   lib/                    the libraries and plug-ins (found through $ORIGIN)
#   include/pellix/         public headers (add include/pellix and
#                           include/pellix/rootio/interface to the search path)
#   share/pellix/python/    the job front-end (the `pellix` package, with the
#                           compiled pellix.histograms)
#   share/pellix/examples/  the example jobs

# Every shared library defined in `dir` or below; with `programs`, every
# executable too.
function(pellix_install_targets dir programs)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      install(TARGETS ${target} LIBRARY DESTINATION lib)
    elseif(type STREQUAL "EXECUTABLE" AND programs)
      install(TARGETS ${target} RUNTIME DESTINATION bin)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    pellix_install_targets(${subdir} ${programs})
  endforeach()
endfunction()

# Every folder of the build but the tests' and benchmarks': its libraries
# (the example jobs' plug-ins among them) and its interface/ headers; the
# programs of apps/ only. python/ installs its module itself, into the package.
get_property(pellix_folders DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
foreach(dir ${pellix_folders})
  file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${dir})
  if(name MATCHES "^(tests|bench|fixtures|python)$")
    continue()
  endif()
  if(name STREQUAL "apps")
    pellix_install_targets(${dir} TRUE)
  else()
    pellix_install_targets(${dir} FALSE)
  endif()
  if(IS_DIRECTORY ${dir}/interface)
    install(DIRECTORY ${dir}/interface DESTINATION include/pellix/${name})
  endif()
endforeach()
install(DIRECTORY plugins/ DESTINATION include/pellix/plugins FILES_MATCHING PATTERN "*.h")

install(DIRECTORY python/pellix DESTINATION share/pellix/python PATTERN __pycache__ EXCLUDE)
install(FILES python/README.md DESTINATION share/pellix/python)
file(GLOB pellix_example_jobs ${PROJECT_SOURCE_DIR}/examples/*.py ${PROJECT_SOURCE_DIR}/examples/*.json)
install(FILES ${pellix_example_jobs} DESTINATION share/pellix/examples)
