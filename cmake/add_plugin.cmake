# add_plugin(Name core_library): the shared library the host loads, exporting only
# REALPluginMain, built from a filter library that carries its method table.
function(add_plugin name core)
  add_library(${name} SHARED ${PROJECT_SOURCE_DIR}/frame/plugin_entry.cpp)
  set_property(GLOBAL APPEND PROPERTY FILTER_PLUGINS ${name})
  target_link_libraries(${name} PRIVATE ${core} frame project_warnings)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${PLUGIN_OUTPUT_DIRECTORY}
    RUNTIME_OUTPUT_DIRECTORY ${PLUGIN_OUTPUT_DIRECTORY}
    BUILD_RPATH "$ORIGIN/../lib")
  if(NOT WIN32)
    target_link_options(${name} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/exports.map)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/frame/exports.map)
  endif()
  if(FILTERS_TESTS)
    add_test(NAME ${name}_exports_only_REALPluginMain
             COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:${name}> -DOBJDUMP=${CMAKE_OBJDUMP}
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_plugin_exports.cmake)
  endif()
endfunction()
