vornak_test(test_decay SOURCES test_decay.cpp LIBS vornak_core)
