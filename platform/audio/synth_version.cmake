# The clip cache's key names the synthesiser by a hash of the sources that decide its output.
# Editing one of them re-runs the configure step, so the key changes and old entries are
# never read again.
set(FW_SYNTH_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/audio/synth.h
  ${CMAKE_SOURCE_DIR}/platform/audio/synth.cpp
  ${CMAKE_SOURCE_DIR}/platform/audio/recipe.cpp
  ${CMAKE_SOURCE_DIR}/platform/core/random.h
  ${CMAKE_SOURCE_DIR}/platform/core/random.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FW_SYNTH_SOURCES})
set(fw_synth_hashes "")
foreach(f ${FW_SYNTH_SOURCES})
  file(SHA256 ${f} fw_h)
  string(APPEND fw_synth_hashes ${fw_h})
endforeach()
string(SHA256 fw_synth_hash "${fw_synth_hashes}")
string(SUBSTRING ${fw_synth_hash} 0 16 fw_synth_hash)
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/audio/clip_cache.cpp PROPERTIES
  COMPILE_DEFINITIONS FW_SYNTH_SOURCE_HASH="${fw_synth_hash}")
