vornak_test(test_fft SOURCES test_fft.cpp LIBS vornak_core)
