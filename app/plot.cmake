# The variogram plot window (Qt Charts), a widget library until the GUI target takes it in.
find_package(Qt6 REQUIRED COMPONENTS Widgets Charts Svg)
add_library(kardel_plot STATIC PlotWindow.cpp PlotWindow.h)
set_target_properties(kardel_plot PROPERTIES AUTOMOC ON)
target_include_directories(kardel_plot PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kardel_plot PUBLIC Qt6::Widgets Qt6::Charts Qt6::Svg kardel_core
                      PRIVATE project_warnings project_options)
