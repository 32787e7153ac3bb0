# The plate model: impulse-response synthesis.
add_executable(bench_synthesis bench_synthesis.cpp)
target_link_libraries(bench_synthesis PRIVATE vornak_core benchmark::benchmark)
