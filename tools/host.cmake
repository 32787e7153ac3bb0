# vornak-host: loads a CLAP plug-in file through clap_entry as a DAW does, reports what it offers and
# renders sound files (or a built-in demo phrase) through it.
if(NOT TARGET PkgConfig::SNDFILE)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
endif()
add_executable(vornak-host vornak-host.cpp automation.cpp clap_module.cpp decay_heard.cpp demophrase.cpp host_info.cpp
  offline_render.cpp command_line.cpp option_number.cpp pending_output.cpp plugin_search.cpp progress.cpp sound_header.cpp
  sound_io.cpp)
target_include_directories(vornak-host PRIVATE ${PROJECT_SOURCE_DIR}/src ${CLAP_INCLUDE_DIR})
target_link_libraries(vornak-host PRIVATE ${CMAKE_DL_LIBS} PkgConfig::SNDFILE)
vornak_tool_help(vornak-host "load a CLAP plug-in as a host does, show what it offers, render sound files through it")
