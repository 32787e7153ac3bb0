# vornak-panel draws the editor's front panel; its output is committed as assets/vornakpanel.jpg.
pkg_check_modules(VORNAK_PANEL_CAIRO REQUIRED IMPORTED_TARGET cairo)
add_executable(vornak-panel vornak-panel.cpp)
target_link_libraries(vornak-panel PRIVATE PkgConfig::VORNAK_PANEL_CAIRO m)
