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

# The generated message headers refuse to compile against any protobuf but
# the release line that generated them, so both package files ask for the
# version found here as a minimum, below the next minor release.
if(NOT Protobuf_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.")
  message(FATAL_ERROR "cannot read the protobuf version from '${Protobuf_VERSION}'")
endif()
math(EXPR qvapi_protobuf_next_minor "${CMAKE_MATCH_2} + 1")
set(QVAPI_PROTOBUF_VERSION ${Protobuf_VERSION})
set(QVAPI_PROTOBUF_NEXT_MINOR ${CMAKE_MATCH_1}.${qvapi_protobuf_next_minor})

set(QVAPI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QVApi)
install(EXPORT QVApiTargets NAMESPACE QVApi:: DESTINATION ${QVAPI_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QVApiConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QVApiConfig.cmake INSTALL_DESTINATION ${QVAPI_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QVApiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QVApiConfig.cmake ${PROJECT_BINARY_DIR}/QVApiConfigVersion.cmake
  DESTINATION ${QVAPI_CMAKE_DIR})

# pkg-config file. Its prefix is found from the file's own location
# (${pcfiledir}), so an install made with `cmake --install --prefix <dir>`,
# or moved afterwards, still names the right directories. An absolute
# install directory is written as it stands.
set(QVAPI_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${QVAPI_PKGCONFIG_DIR}")
  set(QVAPI_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH qvapi_pc_up "/${QVAPI_PKGCONFIG_DIR}" "/")
  string(REGEX REPLACE "/$" "" qvapi_pc_up "${qvapi_pc_up}")
  set(QVAPI_PC_PREFIX "\${pcfiledir}/${qvapi_pc_up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(QVAPI_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(QVAPI_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/QVApi.pc.in ${PROJECT_BINARY_DIR}/QVApi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/QVApi.pc DESTINATION ${QVAPI_PKGCONFIG_DIR})
