vornak_test(test_fft SOURCES test_fft.cpp LIBS vornak_core)
vornak_test(test_cpu SOURCES test_cpu.cpp LIBS vornak_core)
