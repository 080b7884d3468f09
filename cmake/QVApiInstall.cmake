# Installation: the shared library, the public header as <QVApi/QVApi.h>, the
# generated push-message headers below include/QVPB (included by schema path,
# e.g. "hq/notify/BasicQotNotify.pb.h"), a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS QVApi EXPORT QVApiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/QVApi/QVApi.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QVApi)

foreach(hdr IN LISTS QVPB_GENERATED_HEADERS)
  file(RELATIVE_PATH rel ${QVPB_GENERATED_DIR} ${hdr})
  get_filename_component(rel_dir ${rel} DIRECTORY)
  install(FILES ${hdr} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QVPB/${rel_dir})
endforeach()

set(QVAPI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QVApi)
install(EXPORT QVApiTargets NAMESPACE QVApi:: DESTINATION ${QVAPI_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QVApiConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QVApiConfig.cmake INSTALL_DESTINATION ${QVAPI_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QVApiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QVApiConfig.cmake ${PROJECT_BINARY_DIR}/QVApiConfigVersion.cmake
  DESTINATION ${QVAPI_CMAKE_DIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/QVApi.pc.in ${PROJECT_BINARY_DIR}/QVApi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/QVApi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
