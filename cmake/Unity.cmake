# Unity batches by weight. A file that includes the JSON library or the HTTP server library,
# directly or through one of our headers, parses some 70,000 lines more than the others and
# instantiates templates of them; batched with light files, it makes each of their batches pay
# for those lines, and a batch of eight heavy files is the slowest file of the build. So heavy
# files go in batches of half the size, light files in batches of the full size, each kind
# apart.

# The headers that make a file heavy, by name: the libraries' and those of ours that include one.
set(LMR_HEAVY_HEADERS "value\\.h|json\\.hpp|httplib\\.h")
set(LMR_INCLUDE_PREFIX "^#include [<\"]([^>\"]*/)?")
file(GLOB_RECURSE lmr_headers CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/devserver/*.h
     ${PROJECT_SOURCE_DIR}/tests/e2e/*.h)
set(lmr_heavy ${LMR_HEAVY_HEADERS})
foreach(h IN LISTS lmr_headers)
  file(STRINGS ${h} hits REGEX "${LMR_INCLUDE_PREFIX}(${LMR_HEAVY_HEADERS})[>\"]")
  if(hits)
    get_filename_component(name ${h} NAME)
    string(REPLACE "." "\\." name ${name})
    string(APPEND lmr_heavy "|${name}")
  endif()
endforeach()
set(LMR_HEAVY_HEADERS ${lmr_heavy})

# Sets the unity groups of `target`'s sources: heavy files in batches of `batch` / 2, the others
# in batches of `batch`, in the order the target lists them.
function(lmr_unity_batches target batch)
  math(EXPR heavy_batch "(${batch} + 1) / 2")
  get_target_property(sources ${target} SOURCES)
  set(heavy 0)
  set(light 0)
  foreach(f IN LISTS sources)
    get_source_file_property(skip ${f} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    file(STRINGS ${f} hits REGEX "${LMR_INCLUDE_PREFIX}(${LMR_HEAVY_HEADERS})[>\"]")
    if(hits)
      math(EXPR group "${heavy} / ${heavy_batch}")
      set(group "heavy_${group}")
      math(EXPR heavy "${heavy} + 1")
    else()
      math(EXPR group "${light} / ${batch}")
      set(group "light_${group}")
      math(EXPR light "${light} + 1")
    endif()
    set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
