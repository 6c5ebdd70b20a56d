# orvane_layer(<name>
#     SOURCES <files of src/<name>/, listed one by one>
#     PUBLIC  <layers or libraries that the layer's headers need>
#     PRIVATE <layers or libraries that only its sources need>)
#
# Builds the static library orvane_<name>. A name in PUBLIC or PRIVATE that
# is a layer already defined links that layer; anything else is passed to
# the linker as it stands (ZLIB::ZLIB, ${CMAKE_DL_LIBS}, ...). Layers are
# defined lowest first, so a layer can only ever name layers below it.
#
# Two checks keep the layering honest:
# - orvane_<name>_link_check, built with the rest, links every object of the
#   layer and only what the layer names: a call that reaches up a layer
#   leaves a symbol undefined and the build fails;
# - the target property ORVANE_INCLUDES lists the src/ folders the layer may
#   include from (its own and those of every layer below it that it names,
#   directly or through them); tests/CMakeLists.txt turns it into a test, so
#   an include that reaches up fails even when it needs nothing at link time.
function(orvane_layer name)
  cmake_parse_arguments(LAYER "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  set(target orvane_${name})
  add_library(${target} STATIC ${LAYER_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)

  set(includes ${name})
  foreach(scope PUBLIC PRIVATE)
    foreach(item IN LISTS LAYER_${scope})
      if(TARGET orvane_${item})
        target_link_libraries(${target} ${scope} orvane_${item})
        get_target_property(below orvane_${item} ORVANE_INCLUDES)
        list(APPEND includes ${below})
      else()
        target_link_libraries(${target} ${scope} ${item})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES includes)
  set_target_properties(${target} PROPERTIES ORVANE_INCLUDES "${includes}")
  set_property(GLOBAL APPEND PROPERTY ORVANE_LAYERS ${name})

  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/layer_link_check.cpp
       CONTENT "// Links one whole layer with only what it names.\nint main() { return 0; }\n")
  add_executable(${target}_link_check ${PROJECT_BINARY_DIR}/layer_link_check.cpp)
  target_link_libraries(${target}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
endfunction()
