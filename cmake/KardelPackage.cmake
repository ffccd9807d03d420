# The core as a library for other programs: `cmake --install` puts libkardel_core.a, its headers
# under include/kardel/core and a CMake package, so that a program outside this tree builds with
#   find_package(Kardel 6.0 REQUIRED)
#   target_link_libraries(app PRIVATE kardel::core)
# and includes "core/fit/...", "core/io/..." as the code here does: the public headers only.
include(CMakePackageConfigHelpers)

set(KARDEL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kardel)

# What a program compiled against the core needs in every build, installed or not: C++20 and the
# floating-point discipline of the inline model formulas (the same digits as kardel-fit).
target_compile_features(kardel_core PUBLIC cxx_std_20)
target_compile_options(kardel_core PUBLIC ${KARDEL_FP_OPTIONS})
set_target_properties(kardel_core PROPERTIES EXPORT_NAME core)

# The headers installed are the core's public header set (core/CMakeLists.txt), not its internals.
install(TARGETS kardel_core EXPORT KardelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kardel
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kardel)
install(EXPORT KardelTargets NAMESPACE kardel:: FILE KardelTargets.cmake DESTINATION ${KARDEL_PACKAGE_DIR})

configure_package_config_file(cmake/KardelConfig.cmake.in ${PROJECT_BINARY_DIR}/KardelConfig.cmake
                              INSTALL_DESTINATION ${KARDEL_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KardelConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KardelConfig.cmake ${PROJECT_BINARY_DIR}/KardelConfigVersion.cmake
        DESTINATION ${KARDEL_PACKAGE_DIR})
