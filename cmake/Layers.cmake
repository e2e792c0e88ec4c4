# Each library sees the headers of its own folders and of the libraries it
# links, no more: its folders are linked into a folder of its own in the
# build tree, which is its public include directory, and linking passes
# that on. A header of a layer above, or of a library not linked, is not
# found, and the build stops there.
#   tolvark_headers(target folder...)    e.g. tolvark_headers(framework_net framework/net)
function(tolvark_headers target)
  set(root ${CMAKE_BINARY_DIR}/headers/${target})
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
