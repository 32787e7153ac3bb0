# Editor: rendering without X, the size/status/knob rules, and (under Xvfb) the X error guard and
# the window with real mouse input through XTest. The X tests skip themselves without DISPLAY.
pkg_check_modules(VORNAK_XTST REQUIRED IMPORTED_TARGET xtst)
vornak_test(test_render SOURCES test_render.cpp LIBS vornak_gui LABELS gui)
target_compile_definitions(test_render PRIVATE VORNAK_SHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
vornak_test(test_editor_rules SOURCES test_editor_rules.cpp LIBS vornak_gui LABELS gui)
vornak_test(test_legibility SOURCES test_legibility.cpp LIBS vornak_gui LABELS gui)
vornak_test(test_xguard SOURCES test_xguard.cpp LIBS vornak_gui LABELS gui)
vornak_test(test_input SOURCES test_input.cpp LIBS vornak_gui PkgConfig::VORNAK_XTST LABELS gui)
pkg_check_modules(VORNAK_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
foreach(t test_render test_legibility test_xguard test_input)
  target_link_libraries(${t} PRIVATE PkgConfig::VORNAK_FONTCONFIG)
endforeach()

# The editor behind the plug-in's gui and timer extensions, driven as a CLAP host drives it. It
# links the glue so that cases can look into the instance record. The second executable runs with
# no X server at all.
vornak_test(test_editor_clap SOURCES test_editor_clap.cpp
  LIBS vornak_shell vornak_test_host PkgConfig::VORNAK_XTST PkgConfig::VORNAK_FONTCONFIG LABELS gui)
vornak_test(test_editor_nox SOURCES test_editor_nox.cpp LIBS vornak_test_host PkgConfig::VORNAK_GUI_DEPS LABELS gui)
# Sizes and scales on screens of several sizes and resolutions: each case starts an Xvfb of its
# own (the xvfb package), so it needs no DISPLAY and disturbs no other test's server.
vornak_test(test_editor_screens SOURCES test_editor_screens.cpp
  LIBS vornak_shell vornak_test_host PkgConfig::VORNAK_XTST PkgConfig::VORNAK_FONTCONFIG LABELS gui)
# cairo leaves the device of every closed X connection behind (see lsan.supp). The suppressions
# need whole stacks through cairo, which has no frame pointers, hence the slow unwinder.
# Tests that fake pointer input share one X server and its one pointer: never two at once.
set_tests_properties(test_input test_editor_clap PROPERTIES RESOURCE_LOCK x_pointer)
set_tests_properties(test_editor_clap test_editor_screens PROPERTIES ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0")
