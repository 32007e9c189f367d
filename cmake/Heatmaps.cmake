# The heat-map images of the earthquake corrections: the host tool
# `heatmapgen` draws them from the build's data pack once it is in
# build/bin/Data (cmake/SamplePack.cmake), writes them to build/heatmaps/ and
# writes a source of the build tree that holds them as byte arrays
# (tovc::EmbeddedHeatmaps). Nothing of it is committed. A missing or
# unreadable pack fails the build with the tool's message, naming the pack's
# id and path; the step never skips. The tool leaves a file untouched when its
# content is the same, so a rebuilt pack with the same pictures compiles
# nothing again.

set(TOVC_HEATMAP_DIR "${CMAKE_BINARY_DIR}/heatmaps" CACHE INTERNAL "Folder of the drawn heat-map images")

# tovc_embed_heatmaps(TARGET): compiles the images into the target.
function(tovc_embed_heatmaps target)
  set(_source "${CMAKE_BINARY_DIR}/generated/EmbeddedHeatmaps.cpp")
  add_custom_command(
    OUTPUT "${_source}"
    COMMAND heatmapgen --data "${TOVC_SAMPLE_PACK_DIR}" --out "${TOVC_HEATMAP_DIR}" --source "${_source}"
    # The digest changes whenever the pack does; the pack file itself is not
    # named, so that a missing pack reaches the tool and its message.
    DEPENDS heatmapgen sample_pack "${TOVC_PACK_DIGEST_FILE}"
    COMMENT "Drawing the heat-map images of pack ${PACK_ID}"
    VERBATIM)
  # Alone, so new pictures recompile only this file.
  set_source_files_properties("${_source}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE "${_source}")
endfunction()
