# vornak-panel draws the editor's front panel; its output is committed as assets/vornakpanel.jpg.
# It places the printed controls with the editor's own geometry (gui/knobs.h).
add_executable(vornak-panel vornak-panel.cpp)
target_link_libraries(vornak-panel PRIVATE vornak_gui_geometry)
