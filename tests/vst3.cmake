# The VST3 face of the library, tested through a small VST3 host of our own that loads the built
# bundle. The adapter's pure parts (class id, event lists) are compiled in directly as well.
pkg_check_modules(VORNAK_VST3_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
vornak_test(test_vst3
  SOURCES test_vst3.cpp vst3_test_host.cpp ${VST3_SDK_SOURCES}
          ${PROJECT_SOURCE_DIR}/src/vst3/sha1.cpp ${PROJECT_SOURCE_DIR}/src/vst3/uuid5.cpp
          ${PROJECT_SOURCE_DIR}/src/vst3/classinfo.cpp ${PROJECT_SOURCE_DIR}/src/adapter/param_table.cpp
          ${PROJECT_SOURCE_DIR}/src/adapter/events.cpp ${PROJECT_SOURCE_DIR}/src/vst3/events.cpp
          ${PROJECT_SOURCE_DIR}/src/vst3/text16.cpp ${PROJECT_SOURCE_DIR}/src/vst3/timers.cpp
          ${PROJECT_SOURCE_DIR}/src/adapter/timer_schedule.cpp
  LIBS ${CMAKE_DL_LIBS} X11 Xtst PkgConfig::VORNAK_GUI_DEPS PkgConfig::VORNAK_VST3_FONTCONFIG
  LABELS vst3)
target_include_directories(test_vst3 PRIVATE ${PROJECT_SOURCE_DIR}/src ${CLAP_INCLUDE_DIR})
target_include_directories(test_vst3 SYSTEM PRIVATE ${VST3_SDK_DIR})
target_compile_definitions(test_vst3 PRIVATE
  VORNAK_VST3_BINARY="${VORNAK_VST3_BUNDLE}/Contents/${VORNAK_VST3_ARCH}/Vornak140.so")
add_dependencies(test_vst3 Vornak140_vst3)

# The same adapter over a stand-in CLAP plug-in whose every call is recorded, so that the editor,
# timer and gesture paths are tested whatever the state of the real editor and engine.
add_library(vst3_stand_in MODULE vst3_fake_plugin.cpp ${VORNAK_ADAPTER_SOURCES} ${VORNAK_VST3_ADAPTER_SOURCES}
  ${VST3_SDK_SOURCES})
target_include_directories(vst3_stand_in PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${CLAP_INCLUDE_DIR})
target_include_directories(vst3_stand_in SYSTEM PRIVATE ${VST3_SDK_DIR})
target_link_libraries(vst3_stand_in PRIVATE ${CMAKE_DL_LIBS} X11)
set_target_properties(vst3_stand_in PROPERTIES PREFIX "")
add_dependencies(test_vst3 vst3_stand_in)
target_compile_definitions(test_vst3 PRIVATE VORNAK_VST3_STAND_IN="$<TARGET_FILE:vst3_stand_in>")
# Every editor the tests open paints through an X connection that the plug-in closes with its
# instance; cairo keeps those connections' devices (see lsan.supp).
set_tests_properties(test_vst3 PROPERTIES ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0")
# The audio-thread case again on its own, so that the ThreadSanitizer build runs it.
add_test(NAME test_vst3_threads COMMAND test_vst3 --gtest_filter=*AudioThread*)
set_tests_properties(test_vst3_threads PROPERTIES LABELS "thread;vst3;all" TIMEOUT 600)
# The editor cases map windows where the input tests point the one X pointer.
set_tests_properties(test_vst3 test_vst3_threads PROPERTIES RESOURCE_LOCK x_pointer)

# The adapter and the plug-in linked in together, for bounces in a host's order with the worker
# slowed down on purpose (Worker::testDelayMs).
vornak_test(test_vst3_offline
  SOURCES test_vst3_offline.cpp vst3_test_host.cpp ${VST3_SDK_SOURCES} ${VORNAK_ADAPTER_SOURCES}
          ${VORNAK_VST3_ADAPTER_SOURCES}
          ${PROJECT_SOURCE_DIR}/src/plugin/vornak_entry.cpp
  LIBS vornak_shell ${CMAKE_DL_LIBS} X11
  LABELS "vst3;thread")
target_include_directories(test_vst3_offline PRIVATE ${PROJECT_SOURCE_DIR}/src ${CLAP_INCLUDE_DIR})
target_include_directories(test_vst3_offline SYSTEM PRIVATE ${VST3_SDK_DIR})
target_compile_definitions(test_vst3_offline PRIVATE VORNAK_VST3_BINARY="")
