# The provenance trees (ProvenanceTrees.cc) are rootio trees.
target_link_libraries(pellix_framework PUBLIC pellix_rootio)
