# FFTW (GPL) is linked into this benchmark only, as the yardstick for our transform; never into the plug-in.
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
add_executable(bench_fft bench_fft.cpp)
target_link_libraries(bench_fft PRIVATE vornak_core benchmark::benchmark PkgConfig::FFTW3F)
