# The installed tree, laid out as the build tree is, so that programs find
# everything relative to themselves wherever the tree is moved:
#   bin/                    pellix-run, pellix-ls, pellix-merge
#   lib/                    the libraries and plug-ins (found through $ORIGIN)
#   include/pellix/         public headers (add include/pellix and
#                           include/pellix/rootio/interface to the search path)
#   share/pellix/python/    the job front-end (the `pellix` package, with the
#                           compiled pellix.histograms)
#   share/pellix/examples/  the example jobs
#   lib/cmake/pellix/       the CMake package: find_package(pellix), targets
#                           pellix::eft (the EFT histogram library) and
#                           pellix::rootio (ROOT-compatible files), and
#                           pellix::base, which rootio needs at run time
#   lib/pkgconfig/          the same for pkg-config: pellix-eft, pellix-rootio

# The libraries an analysis of its own links, under their package names.
set(pellix_exported_libraries pellix_base pellix_rootio MorvaneEFTHelperUtilities)
set_target_properties(pellix_base PROPERTIES EXPORT_NAME base)
set_target_properties(pellix_rootio PROPERTIES EXPORT_NAME rootio)
set_target_properties(MorvaneEFTHelperUtilities PROPERTIES EXPORT_NAME eft)

# Every shared library defined in `dir` or below; with `programs`, every
# executable too.
function(pellix_install_targets dir programs)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(target IN_LIST pellix_exported_libraries)
      install(TARGETS ${target} EXPORT pellixTargets LIBRARY DESTINATION lib)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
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

# The CMake package. The exported libraries' include folders are the source
# tree's in the build and include/pellix in the installed tree.
foreach(target ${pellix_exported_libraries})
  get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(interface "")
  foreach(folder ${folders})
    list(APPEND interface "$<BUILD_INTERFACE:${folder}>")
  endforeach()
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${interface}")
endforeach()
target_include_directories(pellix_rootio INTERFACE $<INSTALL_INTERFACE:include/pellix>
                                                   $<INSTALL_INTERFACE:include/pellix/rootio/interface>)
# A sanitized build's libraries need the sanitizers' runtime in what links them.
if(PELLIX_SANITIZE)
  target_link_options(pellix_rootio INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()
include(CMakePackageConfigHelpers)
install(EXPORT pellixTargets NAMESPACE pellix:: DESTINATION lib/cmake/pellix)
configure_package_config_file(cmake/pellixConfig.cmake.in ${CMAKE_BINARY_DIR}/cmake/pellixConfig.cmake
                              INSTALL_DESTINATION lib/cmake/pellix)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/pellixConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/pellixConfig.cmake ${CMAKE_BINARY_DIR}/cmake/pellixConfigVersion.cmake
        DESTINATION lib/cmake/pellix)

# pkg-config files that find the tree from their own place (${pcfiledir}).
if(PELLIX_SANITIZE)
  set(PELLIX_PC_SANITIZE "-fsanitize=address,undefined ")
endif()
foreach(pc pellix-rootio pellix-eft)
  configure_file(cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION lib/pkgconfig)
endforeach()
