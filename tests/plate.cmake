vornak_test(test_decay SOURCES test_decay.cpp LIBS vornak_core)
vornak_test(test_plate SOURCES test_plate.cpp LIBS vornak_core)
# Activation's two-thread synthesis again on its own, so that the ThreadSanitizer build runs it: it
# must give the worker's samples in that build's code too.
add_test(NAME test_plate_threads COMMAND test_plate --gtest_filter=IRJobWork.TwoThreadsGiveTheSamplesOfOne)
set_tests_properties(test_plate_threads PROPERTIES LABELS "thread;plate;all" TIMEOUT 600)
