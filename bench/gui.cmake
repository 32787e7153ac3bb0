# Editor: one full frame painted as the window gets it, into an image surface; a steady timer tick.
add_executable(bench_gui bench_gui.cpp)
target_link_libraries(bench_gui PRIVATE vornak_shell benchmark::benchmark benchmark::benchmark_main)
