# vornak-host: loads a CLAP plug-in file through clap_entry as a DAW does and reports what it offers.
add_executable(vornak-host vornak-host.cpp)
target_include_directories(vornak-host PRIVATE ${PROJECT_SOURCE_DIR}/src ${CLAP_INCLUDE_DIR})
target_link_libraries(vornak-host PRIVATE ${CMAKE_DL_LIBS})
