# The CLAP test host: loads the built plug-in with dlopen and drives it as a DAW does. Every test
# that meets the plug-in through its CLAP interface links it.
add_library(vornak_test_host STATIC clap_test_host.cpp)
target_include_directories(vornak_test_host PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CLAP_INCLUDE_DIR})
target_compile_definitions(vornak_test_host PRIVATE VORNAK_CLAP_PATH="$<TARGET_FILE:Vornak140>")
target_link_libraries(vornak_test_host PUBLIC ${CMAKE_DL_LIBS})
add_dependencies(vornak_test_host Vornak140)

vornak_test(test_shell
  SOURCES test_entry.cpp test_params.cpp test_state.cpp test_ports.cpp test_process_inactive.cpp
  LIBS vornak_test_host)
# The processor's floating-point control word, read and set as the plug-in does (header only).
target_include_directories(test_shell PRIVATE ${PROJECT_SOURCE_DIR}/src)

# Rates and block sizes a host announces at activation. It measures the heap through glibc, which
# the sanitizer runtimes replace, hence "nosan".
vornak_test(test_host_limits SOURCES test_host_limits.cpp LIBS vornak_test_host LABELS nosan)

# The editor's producers have no CLAP entry of their own, so this test links the glue directly.
vornak_test(test_guiqueue SOURCES test_guiqueue.cpp LIBS vornak_shell vornak_test_host LABELS thread)

# The renderer's automation on its own.
vornak_test(test_automation SOURCES test_automation.cpp ${PROJECT_SOURCE_DIR}/tools/automation.cpp)
target_include_directories(test_automation PRIVATE ${PROJECT_SOURCE_DIR}/tools ${CLAP_INCLUDE_DIR})

# vornak-host as a user runs it: renders generated sound files through the built plug-in.
if(TARGET vornak-host)
  if(NOT TARGET PkgConfig::SNDFILE)
    pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  endif()
  vornak_test(test_renderer SOURCES test_renderer.cpp LIBS PkgConfig::SNDFILE)
  target_compile_definitions(test_renderer PRIVATE VORNAK_HOST_PATH="$<TARGET_FILE:vornak-host>"
    VORNAK_CLAP_PATH="$<TARGET_FILE:Vornak140>")
  add_dependencies(test_renderer vornak-host Vornak140)
endif()

# Both tools given hostile input, signals and a full disk, as child processes.
if(TARGET vornak-host AND TARGET vornak-ir)
  vornak_test(test_tool_inputs SOURCES test_tool_inputs.cpp LIBS PkgConfig::SNDFILE)
  target_compile_definitions(test_tool_inputs PRIVATE VORNAK_HOST_PATH="$<TARGET_FILE:vornak-host>"
    VORNAK_IR_PATH="$<TARGET_FILE:vornak-ir>" VORNAK_CLAP_PATH="$<TARGET_FILE:Vornak140>")
  add_dependencies(test_tool_inputs vornak-host vornak-ir Vornak140)
endif()

# The tools as installed: where vornak-host finds the plug-in, and their manual pages.
if(TARGET vornak-host AND TARGET vornak-ir)
  vornak_test(test_tool_setup SOURCES test_tool_setup.cpp ${PROJECT_SOURCE_DIR}/tools/plugin_search.cpp)
  target_include_directories(test_tool_setup PRIVATE ${PROJECT_SOURCE_DIR}/tools)
  target_compile_definitions(test_tool_setup PRIVATE VORNAK_HOST_PATH="$<TARGET_FILE:vornak-host>"
    VORNAK_IR_PATH="$<TARGET_FILE:vornak-ir>" VORNAK_CLAP_PATH="$<TARGET_FILE:Vornak140>"
    VORNAK_MAN_DIR="${VORNAK_MAN_DIR}")
  add_dependencies(test_tool_setup vornak-host vornak-ir Vornak140)
endif()

# The C23 number parsers that the shipped binaries carry for older C libraries.
vornak_test(test_isoc23 SOURCES test_isoc23.cpp ${PROJECT_SOURCE_DIR}/src/portable/isoc23.c)
target_include_directories(test_isoc23 PRIVATE ${PROJECT_SOURCE_DIR}/src)
