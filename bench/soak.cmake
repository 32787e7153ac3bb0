# One hour of automated audio through the plug-in object: worst block, mean load, output bounds.
add_executable(bench_soak bench_soak.cpp)
target_link_libraries(bench_soak PRIVATE vornak_shell benchmark::benchmark)
