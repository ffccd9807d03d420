# Qt Test of the variogram plot window, run under the offscreen platform.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(tst_PlotWindow ${CMAKE_CURRENT_LIST_DIR}/tst_PlotWindow.cpp)
set_target_properties(tst_PlotWindow PROPERTIES AUTOMOC ON)
target_link_libraries(tst_PlotWindow PRIVATE kardel_plot Qt6::Test project_warnings project_options)
add_test(NAME tst_PlotWindow COMMAND tst_PlotWindow)
set_tests_properties(tst_PlotWindow PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
