# Hardening beyond fuzzing: hostile host orders, many instances at once, output hygiene. The step
# and activation counts shrink under the sanitizers, which slow the engine several times over.
if(VORNAK_SANITIZE OR VORNAK_TSAN)
  set(VORNAK_HARDEN_SCALE STEPS=1500 ACTIVATIONS=24)
else()
  set(VORNAK_HARDEN_SCALE STEPS=4500 ACTIVATIONS=45)
endif()
list(TRANSFORM VORNAK_HARDEN_SCALE PREPEND HARDEN_)

vornak_test(test_host_orders SOURCES test_host_orders.cpp
  LIBS vornak_test_host PkgConfig::VORNAK_GUI_DEPS PkgConfig::VORNAK_FONTCONFIG)
target_compile_definitions(test_host_orders PRIVATE ${VORNAK_HARDEN_SCALE})
# The editor opens and closes X connections; cairo keeps their devices (see lsan.supp).
set_tests_properties(test_host_orders PROPERTIES ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0")

# Links the glue besides the test host to watch each instance's worker.
vornak_test(test_many_instances SOURCES test_many_instances.cpp LIBS vornak_shell vornak_test_host LABELS thread)
if(VORNAK_TSAN)
  target_compile_definitions(test_many_instances PRIVATE HARDEN_STOP_SECONDS=6)
endif()

vornak_test(test_hygiene SOURCES test_hygiene.cpp LIBS vornak_test_host)
# Its editors' windows sit where the input tests point the one X pointer.
set_tests_properties(test_host_orders PROPERTIES RESOURCE_LOCK x_pointer)
