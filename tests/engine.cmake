vornak_test(test_engine SOURCES test_engine.cpp test_blockprocess.cpp test_resampler.cpp test_kernels.cpp
  test_wetlevel.cpp
  LIBS vornak_core)
vornak_test(test_worker SOURCES test_worker.cpp LIBS vornak_core LABELS thread)
