vornak_test(test_engine SOURCES test_engine.cpp test_blockprocess.cpp test_resampler.cpp test_kernels.cpp
  LIBS vornak_core)
