# The audio callback and activation with the real engine and worker behind them. Each test links
# the glue statically besides the CLAP test host, to watch the instance record where the CLAP
# interface shows nothing (idle, load, the engine's decay, the worker's syntheses).
vornak_test(test_process SOURCES test_process.cpp test_loadmeter.cpp LIBS vornak_shell vornak_test_host LABELS thread)
# Sample-accurate automation and offline rendering, with the engine and worker behind them. The
# renderer's account of where DECAY changes are heard is judged against the plug-in here.
vornak_test(test_offline
  SOURCES test_offline.cpp ${PROJECT_SOURCE_DIR}/tools/automation.cpp ${PROJECT_SOURCE_DIR}/tools/decay_heard.cpp
  LIBS vornak_shell vornak_test_host LABELS thread)
target_include_directories(test_offline PRIVATE ${PROJECT_SOURCE_DIR}/tools)
# Replaces the global allocation functions to make chosen allocations fail.
vornak_test(test_activation SOURCES test_activation.cpp LIBS vornak_shell vornak_test_host LABELS thread)
# Replaces the C allocation functions to count what the audio thread obtains; the sanitizer
# runtimes replace them too, hence "nosan" (and no "thread").
# It counts the VST3 and LV2 faces' blocks as well, through the tests' own VST3 host and the built
# bundles.
vornak_test(test_realtime SOURCES test_realtime.cpp vst3_test_host.cpp ${VST3_SDK_SOURCES}
  LIBS vornak_shell vornak_test_host ${CMAKE_DL_LIBS} LABELS nosan)
target_include_directories(test_realtime SYSTEM PRIVATE ${VST3_SDK_DIR})
target_compile_definitions(test_realtime PRIVATE
  VORNAK_VST3_BINARY="${VORNAK_VST3_BUNDLE}/Contents/${VORNAK_VST3_ARCH}/Vornak140.so"
  VORNAK_LV2_BINARY="${VORNAK_LV2_BUNDLE}/Vornak140.so")
add_dependencies(test_realtime Vornak140_vst3 Vornak140_lv2)
# The bypass: its fades, the input passed exactly, the reverb ringing on behind it.
vornak_test(test_bypass SOURCES test_bypass.cpp LIBS vornak_shell vornak_test_host)
# The audio callback's reads of the system clock, counted by a stand-in for clock_gettime.
vornak_test(test_clockreads SOURCES test_clockreads.cpp LIBS vornak_shell vornak_test_host)
