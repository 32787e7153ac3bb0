# The engine's CPU cost, beside zita-convolver (GPL) as the yardstick: linked here only, never into the plug-in.
find_library(ZITA_CONVOLVER zita-convolver REQUIRED)
add_executable(bench_engine bench_engine.cpp)
target_link_libraries(bench_engine PRIVATE vornak_core benchmark::benchmark ${ZITA_CONVOLVER})
add_executable(bench_kernels bench_kernels.cpp)
target_link_libraries(bench_kernels PRIVATE vornak_core benchmark::benchmark)
