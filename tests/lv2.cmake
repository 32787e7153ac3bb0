# The LV2 face of the library, tested through a small LV2 host of our own on Debian's lilv that
# loads the built bundle, beside the CLAP test host for the reference renders. The bundle's Turtle
# is checked against the LV2 schemas of lv2-dev with sord_validate.
pkg_check_modules(VORNAK_LILV REQUIRED IMPORTED_TARGET lilv-0)
pkg_check_modules(VORNAK_LV2_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig cairo)
vornak_test(test_lv2
  SOURCES test_lv2.cpp lv2_test_host.cpp ${PROJECT_SOURCE_DIR}/src/lv2/port_layout.cpp
          ${PROJECT_SOURCE_DIR}/src/plugin/param_table.cpp
  LIBS vornak_test_host PkgConfig::VORNAK_LILV PkgConfig::VORNAK_LV2_FONTCONFIG ${CMAKE_DL_LIBS} X11 Xtst
  LABELS lv2)
target_include_directories(test_lv2 PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(test_lv2 PRIVATE VORNAK_LV2_BUNDLE="${VORNAK_LV2_BUNDLE}")
add_dependencies(test_lv2 Vornak140_lv2)
set_tests_properties(test_lv2 PROPERTIES RESOURCE_LOCK x_pointer ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0")

find_program(SORD_VALIDATE sord_validate REQUIRED)
set(LV2_SCHEMAS /usr/lib/lv2)
# The base vocabularies (RDF, OWL, DOAP, FOAF, Dublin Core...) are every file of schemas.lv2: their
# names change between LV2 releases (dct.ttl and dcs.ttl until 1.18.4, dcterms.ttl from 1.18.10).
file(GLOB LV2_VOCABULARIES ${LV2_SCHEMAS}/schemas.lv2/*.ttl)
add_test(NAME lv2_turtle_valid COMMAND ${SORD_VALIDATE} ${LV2_VOCABULARIES}
  ${LV2_SCHEMAS}/core.lv2/lv2core.ttl ${LV2_SCHEMAS}/ui.lv2/ui.ttl ${LV2_SCHEMAS}/options.lv2/options.ttl
  ${LV2_SCHEMAS}/buf-size.lv2/buf-size.ttl ${LV2_SCHEMAS}/state.lv2/state.ttl ${LV2_SCHEMAS}/urid.lv2/urid.ttl
  ${LV2_SCHEMAS}/units.lv2/units.ttl ${LV2_SCHEMAS}/port-props.lv2/port-props.ttl
  ${LV2_SCHEMAS}/atom.lv2/atom.ttl ${LV2_SCHEMAS}/parameters.lv2/parameters.ttl
  ${LV2_SCHEMAS}/port-groups.lv2/port-groups.ttl
  ${VORNAK_LV2_BUNDLE}/manifest.ttl ${VORNAK_LV2_BUNDLE}/Vornak140.ttl ${VORNAK_LV2_BUNDLE}/Vornak140_ui.ttl)
# sord_validate reports errors on its output and still exits 0; a file it cannot read it skips
# with a note, which would leave its terms unchecked or undefined.
set_tests_properties(lv2_turtle_valid PROPERTIES LABELS "lv2;nosan;all" FAIL_REGULAR_EXPRESSION "error:|Skipping file"
  PASS_REGULAR_EXPRESSION "Found 0 errors")
