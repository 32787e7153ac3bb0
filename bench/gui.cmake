# Editor: one full frame painted as the window gets it, into an image surface.
add_executable(bench_gui bench_gui.cpp)
target_link_libraries(bench_gui PRIVATE vornak_gui benchmark::benchmark benchmark::benchmark_main)
