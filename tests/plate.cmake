vornak_test(test_decay SOURCES test_decay.cpp LIBS vornak_core)
vornak_test(test_plate SOURCES test_plate.cpp LIBS vornak_core)
