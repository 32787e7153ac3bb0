# vornak-ir: writes the plate's stereo impulse response for a rate and DECAY setting as a float WAV.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_executable(vornak-ir vornak-ir.cpp)
target_link_libraries(vornak-ir PRIVATE vornak_core PkgConfig::SNDFILE)
