# The audio callback through the plug-in object: cost per second of audio, worst block, activation.
add_executable(bench_process bench_process.cpp)
target_link_libraries(bench_process PRIVATE vornak_shell benchmark::benchmark)
# The same plate through the CLAP and the LV2 face, block by block in one process.
add_executable(bench_formats bench_formats.cpp)
target_include_directories(bench_formats PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${CLAP_INCLUDE_DIR})
target_link_libraries(bench_formats PRIVATE benchmark::benchmark ${CMAKE_DL_LIBS})
target_compile_definitions(bench_formats PRIVATE VORNAK_CLAP_PATH="$<TARGET_FILE:Vornak140>"
  VORNAK_LV2_BINARY="${VORNAK_LV2_BUNDLE}/Vornak140.so")
add_dependencies(bench_formats Vornak140_lv2)
