# vornak-ir: writes the plate's stereo impulse response for a rate and DECAY setting as a float WAV.
if(NOT TARGET PkgConfig::SNDFILE)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
endif()
add_executable(vornak-ir vornak-ir.cpp command_line.cpp option_number.cpp pending_output.cpp sound_header.cpp sound_io.cpp)
target_link_libraries(vornak-ir PRIVATE vornak_core PkgConfig::SNDFILE)
vornak_tool_help(vornak-ir "write the plate's stereo impulse response as a WAV file")
