vornak_test(test_engine SOURCES test_engine.cpp test_blockprocess.cpp test_resampler.cpp test_kernels.cpp
  LIBS vornak_core)
vornak_test(test_worker SOURCES test_worker.cpp LIBS vornak_core LABELS thread)
