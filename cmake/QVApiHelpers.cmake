# Strict warnings for the project's own code; generated and third-party code
# is left alone. They stay warnings: turning them into errors is a choice of
# whoever builds (CI and developers configure with
# -DCMAKE_COMPILE_WARNING_AS_ERROR=ON), never a default that a user meets.
function(qvapi_enable_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wcast-align
    -Wnull-dereference -Wformat=2
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>)
endfunction()

# Adds every direct sub-directory of the current source directory that has a
# CMakeLists.txt, in name order.
function(qvapi_add_subdirectories)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT dirs)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
