# The audio callback through the plug-in object: cost per second of audio, worst block, activation.
add_executable(bench_process bench_process.cpp)
target_link_libraries(bench_process PRIVATE vornak_shell benchmark::benchmark)
