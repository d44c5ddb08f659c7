# Shared helpers of the build: one library per layer, made from the sources of its folder.

# The Qt headers that nearly every file of a layer includes, compiled once per layer.
set(ZORV_QT_PCH
  <QtCore/QByteArray>
  <QtCore/QString>
  <QtCore/QList>
  <QtCore/QHash>
  <QtCore/QObject>
  <QtCore/QJsonObject>
  <QtCore/QJsonArray>
  <QtCore/QJsonValue>
  <string>
  <vector>
  <functional>
  <memory>
  <optional>
  <variant>)

# zorv_layer(NAME folder-name LINKS libs...): a library of every .cpp in the folder (and its
# sub-folders); nothing when the folder has no sources yet. With shared layers the sources are
# compiled once into zorv_NAME_objects, from which both the shared library (for the tests and
# benchmarks) and the program itself (one image: see zorv_program_objects) are linked.
function(zorv_layer name)
  cmake_parse_arguments(L "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target zorv_${name})
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${L_LINKS})
    return()
  endif()
  zorv_shared_or_static(${target} "${sources}" "${L_LINKS}")
  target_precompile_headers(${ZORV_COMPILED} PRIVATE ${ZORV_QT_PCH})
endfunction()

# zorv_shared_or_static(target sources links): the library `target` made of `sources`, shared
# or static as ZORV_SHARED_LAYERS says, linking `links` publicly. Sets ZORV_COMPILED in the
# caller to the target that compiles the sources (for compile settings of its own).
function(zorv_shared_or_static target sources links)
  if(ZORV_SHARED_LAYERS)
    set(compiled ${target}_objects)
    add_library(${compiled} OBJECT ${sources})
    set_target_properties(${compiled} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # Calls inside one layer stay direct, as they were in a static library.
    target_compile_options(${compiled} PRIVATE -fno-semantic-interposition)
    target_include_directories(${compiled} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${compiled} PUBLIC ${links})
    add_library(${target} SHARED $<TARGET_OBJECTS:${compiled}>)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    set_property(GLOBAL APPEND PROPERTY ZORV_PROGRAM_OBJECTS ${compiled})
  else()
    set(compiled ${target})
    add_library(${target} STATIC ${sources})
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${links})
  zorv_moc_follows_sources(${compiled} "${sources}")
  set(ZORV_COMPILED ${compiled} PARENT_SCOPE)
endfunction()

# zorv_program_objects(target): the program carries every shared layer's objects itself, so
# that it is one image (a fault's place in a crash record is an offset in it) and loads none of
# the layers' libraries: what they would bring is already there, and --as-needed leaves them out.
function(zorv_program_objects target)
  if(NOT ZORV_SHARED_LAYERS)
    return()
  endif()
  get_property(compiled GLOBAL PROPERTY ZORV_PROGRAM_OBJECTS)
  foreach(objects IN LISTS compiled)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
  endforeach()
  target_link_options(${target} PRIVATE -Wl,--as-needed)
endfunction()

# The moc step of a target whose sources are globbed does not notice a header that a pull
# or merge added, so when the list of sources changes its stamp is thrown away and moc runs.
function(zorv_moc_follows_sources target sources)
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}.sources)
  set(before "")
  if(EXISTS ${listing})
    file(READ ${listing} before)
  endif()
  if(NOT before STREQUAL sources)
    file(WRITE ${listing} "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
